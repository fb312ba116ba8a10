// Copying a text to the system clipboard, said by a toast either way. The
// kit holds it so that its own widgets and every layer above use the one.
import { t } from '../shell/lang';
import { toast } from './shellLinks';

export async function copyText(text: string, okText: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('clipboard');
    await navigator.clipboard.writeText(text);
    toast(okText);
  } catch {
    toast(t('common.clipboardNotAvailable'));
  }
}
