// What the desktop start runs of the files area (session/session.ts, handed in by the entry):
// the file mirror, its end of pending steps, the host's file drops and the browser's drive list.
export { settled, startFileSync } from './mirror';
export { installHostDrop } from './projectDrop/hostDrop';
export { startPageDrives } from './drives';
