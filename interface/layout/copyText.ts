// Copying a text to the system clipboard, said by a toast either way.
import { t } from '../shell/lang';
import { showToast } from './toasts';

export async function copyText(text: string, okText: string): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('clipboard');
    await navigator.clipboard.writeText(text);
    showToast(okText);
  } catch {
    showToast(t('common.clipboardNotAvailable'));
  }
}
