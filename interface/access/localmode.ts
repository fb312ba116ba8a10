// The state of a local start without Microsoft 365: one person for the user
// of this computer, one mailbox with its standard folders and the personal
// file root on the computer's OneDrive folder when there is one.
import { emptyState, type AppState } from '../state/core/records';
import type { DeviceInfo } from '../state/platform/platform';
import { t } from '../shell/lang';

export const LOCAL_USER_ID = 'u-local';
const MAILBOX = 'mb-local';

export interface SyncRoot {
  kind?: string;
  path?: string;
  url?: string;
}

function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join('');
}

export function localState(info: Pick<DeviceInfo, 'deviceId' | 'hostName' | 'userName'>, roots: readonly SyncRoot[], companyName: string): AppState {
  const s = emptyState();
  const name = info.userName.trim() || info.hostName.trim() || companyName;
  s.people = [{ id: LOCAL_USER_ID, name, initials: initials(name), email: '', title: '' }];
  s.me = LOCAL_USER_ID;
  // Signed in locally: the main window opens on it.
  s.signedIn = true;
  s.company = { ...s.company, name: companyName };
  s.mailboxes = [{ id: MAILBOX, kind: 'personal', name, address: '', ownerId: LOCAL_USER_ID }];
  const folders: [kind: 'inbox' | 'drafts' | 'sent' | 'archive' | 'trash' | 'projects', name: string][] = [
    ['inbox', t('common.inbox')],
    ['drafts', t('localMode.drafts')],
    ['sent', t('localMode.sent')],
    ['archive', t('localMode.archive')],
    ['trash', t('common.deletedItems')],
    ['projects', t('common.projects')],
  ];
  s.mailFolders = folders.map(([kind, folderName]) => ({ id: `${MAILBOX}:${kind}`, mailboxId: MAILBOX, parentId: null, name: folderName, kind }));
  const sync = roots.find((r) => r.kind === 'onedrive' && r.path) ?? roots.find((r) => r.path);
  s.fileRoots = [
    {
      id: `root:personal:${LOCAL_USER_ID}`,
      kind: 'personal',
      ownerId: LOCAL_USER_ID,
      label: name,
      ...(sync?.path ? { location: sync.path, localPaths: { [info.deviceId]: sync.path } } : {}),
    },
  ];
  return s;
}
