// The update area's view of the one update state of the page. The state itself lives in the kit,
// because the about dialog of the setup area reads it too and areas share only through the kit.
export {
  getUpdateState,
  noteLines,
  notesText,
  readsState,
  setUpdateMirror,
  setUpdateState,
  subscribeUpdateState,
  useUpdateState,
  type AppUpdateValue,
  type UpdateInfo,
  type UpdateNotes,
  type UpdateNotice,
  type UpdatePhase,
  type UpdateProgress,
  type UpdateState,
} from '../kit/updateState';
