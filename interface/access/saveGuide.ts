// Saving the guide's PDF: into the downloads folder through the host, else
// as the browser's own download.
import { getPlatform } from '../state/platform/platform';

const REVOKE_MS = 30_000;

/** Saves the file; answers the saved path (nothing when the browser saved it). */
export async function saveGuideFile(file: File): Promise<string | undefined> {
  const files = getPlatform()?.files;
  if (files) return (await files.saveDownload(file.name, new Uint8Array(await file.arrayBuffer()))) as string;
  const url = URL.createObjectURL(file);
  const a = document.createElement('a');
  a.href = url;
  a.download = file.name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_MS);
  return undefined;
}
