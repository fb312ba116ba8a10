// A question before a step that asks for it ("Stop treating … as a project?"):
// `askConfirm` shows it in the page's confirm host and answers the choice.
import { useSyncExternalStore } from 'react';
import { Button, DialogFrame } from '../kit/primitives';
import { t } from '../shell/lang';

export interface ConfirmRequest {
  title: string;
  confirm: string;
  lead?: string;
  lines?: readonly string[];
  danger?: boolean;
}

let open: (ConfirmRequest & { answer: (yes: boolean) => void }) | null = null;
const listeners = new Set<() => void>();

function tell(): void {
  for (const l of [...listeners]) l();
}

export function askConfirm(request: ConfirmRequest): Promise<boolean> {
  open?.answer(false);
  return new Promise((resolve) => {
    open = {
      ...request,
      answer: (yes) => {
        open = null;
        tell();
        resolve(yes);
      },
    };
    tell();
  });
}

export function ConfirmHost() {
  const req = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => open,
    () => open,
  );
  if (!req) return null;
  return (
    <DialogFrame
      title={req.title}
      className="app-confirm"
      onClose={() => req.answer(false)}
      footer={
        <>
          <Button variant="ghost" onClick={() => req.answer(false)}>
            {t('common.cancel')}
          </Button>
          <Button variant={req.danger === false ? 'primary' : 'danger'} autoFocus onClick={() => req.answer(true)}>
            {req.confirm}
          </Button>
        </>
      }
    >
      {req.lead && <p>{req.lead}</p>}
      {req.lines && req.lines.length > 0 && (
        <ul className="app-confirm-lines">
          {req.lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
    </DialogFrame>
  );
}
