// The local API's prompts: allowing one change an agent asks for, and letting
// a new agent tool in. One shows at a time; closing either declines.
import './api.css';
import { useState, useSyncExternalStore } from 'react';
import { Plug, ShieldAlert } from 'lucide-react';
import { Button, Checkbox, DialogFrame, Segmented } from '../kit/primitives';
import { FieldRow } from '../kit/fields';
import { t, useLang } from '../shell/lang';
import type { ConfirmMode } from './catalog';
import type { PairRequest } from './localApi';
import { answerConfirm, answerPair, GRANTS, prompts, subscribePrompts, type PromptEntry } from './prompts';

export const scopeOptions = () => [
  { value: 'read' as const, label: t('api.read') },
  { value: 'write' as const, label: t('api.readAndWrite') },
];

export const confirmOptions = () => [
  { value: 'all' as const, label: t('api.everyChange'), tip: t('api.confirmEveryChangeInThe') },
  { value: 'delete' as const, label: t('api.deletionsOnly'), tip: t('api.confirmDeletionsInTheApp') },
  { value: 'none' as const, label: t('api.never'), tip: t('api.neverAskScripts') },
];

function ConfirmPrompt({ entry, waiting }: { entry: Extract<PromptEntry, { kind: 'confirm' }>; waiting: number }) {
  const [dontAsk, setDontAsk] = useState(false);
  const { request } = entry;
  const destructive = request.destructive;
  return (
    <DialogFrame
      width={460}
      className="api-prompt"
      icon={destructive ? <ShieldAlert size={18} aria-hidden="true" /> : <Plug size={18} aria-hidden="true" />}
      title={t('api.wantsToMakeAChange', { name: request.client.name })}
      onClose={() => answerConfirm(entry, false, false)}
      footer={
        <>
          {waiting > 0 && <span className="api-prompt-more">+ {waiting} {t('api.more')}</span>}
          <Button variant="ghost" onClick={() => answerConfirm(entry, false, false)}>
            {t('api.decline')}
          </Button>
          <Button variant={destructive ? 'danger' : 'primary'} autoFocus onClick={() => answerConfirm(entry, true, dontAsk)}>
            {t(destructive ? 'api.allowDeletion' : 'api.allow')}
          </Button>
        </>
      }
    >
      <p className="api-prompt-detail">{request.detail}</p>
      {!request.always && (
        <LabelledCheck checked={dontAsk} onChange={setDontAsk} label={t(destructive ? 'api.donTAskAgainFor' : 'api.onlyAskForDeletions')} />
      )}
    </DialogFrame>
  );
}

/** A checkbox with its label visible beside it; clicking the text ticks it too. */
export function LabelledCheck({ checked, onChange, label }: { checked: boolean; onChange: (next: boolean) => void; label: string }) {
  return (
    <label className="api-check">
      <Checkbox checked={checked} onChange={onChange} label={label} />
      <span aria-hidden="true">{label}</span>
    </label>
  );
}

export function GrantBoxes({ value, onChange }: { value: readonly string[]; onChange: (next: string[]) => void }) {
  return (
    <fieldset className="api-grants">
      <legend>{t('api.grants')}</legend>
      {GRANTS.map((g) => (
        <LabelledCheck
          key={g}
          checked={value.includes(g)}
          label={t(`api.grant.${g}`)}
          onChange={(on) => onChange(on ? [...value, g] : value.filter((x) => x !== g))}
        />
      ))}
    </fieldset>
  );
}

function PairPrompt({ request }: { request: PairRequest }) {
  const [scope, setScope] = useState<'read' | 'write'>(request.scopes.includes('write') ? 'write' : 'read');
  const [confirm, setConfirm] = useState<ConfirmMode>('all');
  const [grants, setGrants] = useState<string[]>([]);
  const decline = () => answerPair(request, { approve: false });
  return (
    <DialogFrame
      width={480}
      className="api-prompt"
      icon={<Plug size={18} aria-hidden="true" />}
      title={t('api.wantsAccess', { name: request.name })}
      onClose={decline}
      footer={
        <>
          <Button variant="ghost" onClick={decline}>
            {t('api.decline')}
          </Button>
          <Button variant="primary" onClick={() => answerPair(request, { approve: true, scope, confirm, grants: scope === 'write' ? grants : [] })}>
            {t('api.allowAccess')}
          </Button>
        </>
      }
    >
      <p className="api-prompt-note">{t('api.nameNotChecked')}</p>
      <FieldRow label={t('api.program')} hint={<code className="api-program">{request.program || t('api.programUnknown')}</code>} />
      <FieldRow label={t('api.allowed')}>
        <Segmented value={scope} options={scopeOptions()} onChange={setScope} label={t('api.allowed')} />
      </FieldRow>
      {scope === 'write' && (
        <>
          <FieldRow label={t('api.confirmRow')}>
            <Segmented value={confirm} options={confirmOptions()} onChange={setConfirm} label={t('api.confirmRow')} />
          </FieldRow>
          <GrantBoxes value={grants} onChange={setGrants} />
        </>
      )}
    </DialogFrame>
  );
}

/** Shows the first queued prompt; mounted once by the API bridge. */
export function ApiPromptsHost() {
  useLang();
  const queue = useSyncExternalStore(subscribePrompts, prompts, prompts);
  const first = queue[0];
  if (!first) return null;
  if (first.kind === 'confirm') return <ConfirmPrompt key={first.key} entry={first} waiting={queue.length - 1} />;
  return <PairPrompt key={first.key} request={first.request} />;
}
