// The shell's dialog "rename-objects": aligning the names of the given projects' objects.
import { RenameDialog } from './naming';

export default function RenameObjectsDialog({ request, onClose }: { request: { projectIds?: readonly string[] }; onClose: () => void }) {
  return <RenameDialog projectIds={request.projectIds ?? []} onClose={onClose} />;
}
