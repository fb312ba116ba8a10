// The bar under the mail composer while the caret stands in a template field:
// where the value comes from, or why it is missing, with a way to fill it in.
import { useState } from 'react';
import { Braces } from 'lucide-react';
import { t } from '../shell/lang';
import { Button } from './primitives';
import { openDialog } from './shellLinks';

export interface TokenInfo {
  display: string;
  label: string;
  status: string;
  origin?: { kind: 'project' | 'variable' | 'role' | 'me' | 'company' | 'today'; field?: string };
}

const SECTIONS: Partial<Record<string, string>> = { project: 'general', variable: 'variables', role: 'roles' };

export function TokenInfoBar({ info, value, projectId, onFill }: { info: TokenInfo; value?: string | readonly string[] | null; projectId?: string | null; onFill?: (text: string) => void }) {
  const [text, setText] = useState('');
  const shown = Array.isArray(value) ? value.join(', ') : ((value as string | null | undefined) ?? '').split('\n').join(', ');
  const kind = info.origin?.kind;
  const empty = shown === '';
  let reason: string;
  if (!empty) {
    const from = kind === 'me' ? t('fill.fromAccount') : kind === 'company' ? t('fill.fromCompany') : kind === 'today' ? t('fill.fromToday') : null;
    reason = `${t('fill.from', { value: shown })} ${info.display} · ${info.label}${from ? ` · ${from}` : ''}`;
  } else if (info.status === 'unknown') reason = `${info.display} · ${t('fill.unknown')}`;
  else if (!projectId && kind !== 'me' && kind !== 'company') reason = `${info.display} · ${t('fill.noProject', { label: info.label })}`;
  else reason = `${info.display} · ${t('fill.missing', { label: info.label })}`;
  const canFill = empty && info.status !== 'unknown' && !!onFill && !!projectId && (kind === 'variable' || (kind === 'project' && info.origin?.field !== 'title'));
  const section = kind ? SECTIONS[kind] : undefined;
  const submit = () => {
    if (!text.trim()) return;
    onFill?.(text.trim());
    setText('');
  };
  return (
    <div role="status" className={`ml-token-info${empty ? ' is-gap' : ''}`}>
      <Braces size={14} aria-hidden="true" />
      <span>{reason}</span>
      {canFill && (
        <form
          className="ml-token-fill"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <input className="app-input" value={text} aria-label={t('fill.fillIn', { label: info.label })} placeholder={info.label} onChange={(e) => setText(e.target.value)} />
          <Button variant="ghost" type="submit" disabled={!text.trim()}>
            {t('fill.fillInShort')}
          </Button>
        </form>
      )}
      {projectId && section && info.status !== 'unknown' && (
        <Button variant="ghost" onClick={() => openDialog({ type: 'project-settings', projectId, section })}>
          {empty && kind === 'role' ? t('fill.assignRole') : t('fill.openField')}
        </Button>
      )}
    </div>
  );
}
