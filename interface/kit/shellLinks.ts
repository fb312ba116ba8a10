// The few shell services the kit calls: toasts, the dialog host, navigation,
// item selection, external links and the item clipboard. The layout installs
// the real ones with `setKitShell`; until then the kit logs what it would
// have shown, so that nothing a widget says is lost silently.

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface RoutePart {
  scope?: 'personal' | 'company';
  projectId?: string | null;
  tab?: string;
  item?: string | null;
}

export interface KitShell {
  toast(text: string, action?: ToastAction, second?: ToastAction): void;
  openDialog(request: { type: string; [field: string]: unknown }): void;
  navigate(route: RoutePart): void;
  selectItem(id: string | null): void;
  openExternal(url: string): void;
  clipboardItems(mode: 'copy' | 'cut', kind: string, ids: readonly string[]): void;
}

const fallback: KitShell = {
  toast: (text) => console.info('[kit] toast:', text),
  openDialog: (request) => console.info('[kit] dialog:', request.type),
  navigate: () => {},
  selectItem: () => {},
  openExternal: (url) => {
    if (typeof window !== 'undefined' && /^(https?|mailto):/i.test(url)) window.open(url, '_blank', 'noopener,noreferrer');
  },
  clipboardItems: () => {},
};

let shell: KitShell = fallback;

export function setKitShell(next: Partial<KitShell>): void {
  shell = { ...fallback, ...next };
}

export const toast: KitShell['toast'] = (text, action, second) => shell.toast(text, action, second);
export const openDialog: KitShell['openDialog'] = (request) => shell.openDialog(request);
export const navigate: KitShell['navigate'] = (route) => shell.navigate(route);
export const selectItem: KitShell['selectItem'] = (id) => shell.selectItem(id);
export const openExternal: KitShell['openExternal'] = (url) => shell.openExternal(url);
export const clipboardItems: KitShell['clipboardItems'] = (mode, kind, ids) => shell.clipboardItems(mode, kind, ids);
