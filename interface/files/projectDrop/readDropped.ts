// The reading of a drop's files before they are filed.
import { beginActivity } from '../../shell/notices/activities';
import { uid } from '../../state/core/ids';
import { prepare, type IncomingItem, type UploadItem } from '../upload';

/**
 * Reads a drop's files for filing. Reading the browser's files of a large drop takes seconds, so
 * it shows as the drop's activity; the desktop shell's reads show in the activity of their drop.
 */
export async function prepareDropped(items: readonly IncomingItem[]): Promise<UploadItem[]> {
  const total = items.filter((i) => i.file).length;
  if (!total) return prepare(items);
  const activity = beginActivity({ key: `drop:${uid('read')}`, kind: 'drop', total });
  try {
    const prepared = await prepare(items, (done) => activity.progress(done, total));
    activity.done();
    return prepared;
  } catch (e) {
    activity.fail(e);
    throw e;
  }
}
