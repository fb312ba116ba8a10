// The local API's settings: the switch and port, the connections with their
// scope, confirmation, grants and term, a new connection's token, and the
// recent calls.
import { useCallback, useEffect, useState } from 'react';
import { Button, DialogFrame, Segmented } from '../kit/primitives';
import { FieldRow, SettingsSection, Switch } from '../kit/fields';
import { copyText } from '../kit/copyText';
import { platformErrorText, toast } from '../kit/shellLinks';
import { askConfirm } from '../layout/frame';
import { formatDate, formatRelative } from '../state/core/format';
import { t, useLang } from '../shell/lang';
import type { ConfirmMode } from './catalog';
import { confirmOptions, GrantBoxes, LabelledCheck, scopeOptions } from './ApiPrompts';
import { localApi, type ApiStatus, type ClientRecord, type LogEntry } from './localApi';
import { GRANTS, scopesFor } from './prompts';
import { clientSnippets, clockOf, portDigits, targetText } from './snippets';

const LOG_KEPT = 200;
const LOG_SHOWN = 50;

const fail = (e: unknown) => toast(platformErrorText(e, 'api'));

function since(at: string, now = Date.now()): string {
  const s = Math.round((Date.parse(at) - now) / 1000);
  if (Math.abs(s) < 60) return formatRelative(s, 'second');
  if (Math.abs(s) < 3600) return formatRelative(Math.round(s / 60), 'minute');
  if (Math.abs(s) < 86400) return formatRelative(Math.round(s / 3600), 'hour');
  return formatRelative(Math.round(s / 86400), 'day');
}

const rowConfirmOptions = () => [
  { value: 'all' as const, label: t('api.confirmEverything') },
  { value: 'delete' as const, label: t('api.confirmDeletions') },
  { value: 'none' as const, label: t('api.neverAsk') },
];

function NewConnection({ onCreated, onCancel }: { onCreated: (made: { client: ClientRecord; token: string }) => void; onCancel: () => void }) {
  const [name, setName] = useState('');
  const [scope, setScope] = useState<'read' | 'write'>('write');
  const [confirm, setConfirm] = useState<ConfirmMode>('all');
  const [grants, setGrants] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const create = async () => {
    if (!name.trim() || busy) return;
    setBusy(true);
    try {
      const write = scope === 'write';
      onCreated(await localApi().createClient(name.trim(), scopesFor(scope), write ? confirm : 'all', write ? grants : []));
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="api-new" role="group" aria-label={t('api.newConnection')}>
      <FieldRow label={t('api.connectionName')}>
        <input
          className="app-input"
          autoFocus
          aria-label={t('api.connectionName')}
          placeholder={t('api.nameEGClaudeCode')}
          value={name}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              onCancel();
            } else if (e.key === 'Enter') void create();
          }}
        />
      </FieldRow>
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
      <div className="api-actions">
        <Button variant="ghost" onClick={onCancel}>
          {t('common.cancel')}
        </Button>
        <Button variant="primary" disabled={!name.trim() || busy} onClick={() => void create()}>
          {t('api.create')}
        </Button>
      </div>
    </div>
  );
}

function TokenBox({ token, url, exe, onDone }: { token: string; url: string; exe: string; onDone: () => void }) {
  const snippets = clientSnippets(url, token, exe);
  const [chosen, setChosen] = useState(snippets[0].id);
  const text = snippets.find((s) => s.id === chosen)?.text ?? '';
  return (
    <div className="api-token" role="group" aria-label={t('api.token')}>
      <FieldRow label={t('api.token')} hint={t('api.onlyVisibleNow')}>
        <code className="api-token-text">{token}</code>
        <Button onClick={() => void copyText(token, t('api.tokenCopied'))}>{t('api.copyToken')}</Button>
      </FieldRow>
      <FieldRow label={t('api.client')} stacked>
        <Segmented value={chosen} options={snippets.map((s) => ({ value: s.id, label: s.label }))} onChange={setChosen} label={t('api.client')} />
      </FieldRow>
      <pre className="api-snippet" tabIndex={0} aria-label={snippets.find((s) => s.id === chosen)?.label}>
        {text}
      </pre>
      <div className="api-actions">
        <Button onClick={() => void copyText(text, t('api.copied'))}>{t('common.copy')}</Button>
        <Button variant="primary" onClick={onDone}>
          {t('common.done')}
        </Button>
      </div>
    </div>
  );
}

function ClientRow({ client, onChanged, onRevoked }: { client: ClientRecord; onChanged: () => void; onRevoked: (id: string) => void }) {
  const write = client.scopes.includes('write');
  const update = (change: Parameters<ReturnType<typeof localApi>['updateClient']>[1]) =>
    localApi()
      .updateClient(client.id, change)
      .then(onChanged, fail);
  const revoke = async () => {
    const yes = await askConfirm({ title: t('api.revokeConnection', { name: client.name }), confirm: t('api.revoke'), lead: t('api.theTokenWillStopWorking'), danger: true });
    if (!yes) return;
    try {
      await localApi().revokeClient(client.id);
      onRevoked(client.id);
    } catch (e) {
      fail(e);
    }
  };
  const used = client.lastUsedAt ? t('api.last', { when: since(client.lastUsedAt) }) : t(client.paired ? 'api.approvedNotUsedYet' : 'api.notUsedYet');
  const granted = client.permissions ?? [];
  return (
    <li className="api-client">
      <div className="api-client-head">
        <span className="api-client-name">{client.name}</span>
        <span className="api-client-used">
          {used}
          {client.expiresAt && <> · {t('api.expires', { date: formatDate(client.expiresAt, { year: true }) })}</>}
        </span>
        <Button variant="ghost" onClick={() => void update({ renew: true }).then(() => toast(t('api.renewed')))}>
          {t('api.renew')}
        </Button>
        <Button variant="ghost" onClick={() => void revoke()}>
          {t('api.revoke')}
        </Button>
      </div>
      <Segmented
        value={write ? 'write' : 'read'}
        options={scopeOptions()}
        onChange={(v) => void update({ scopes: scopesFor(v) })}
        label={t('api.scope', { name: client.name })}
      />
      {write && (
        <>
          <Segmented value={client.confirm} options={rowConfirmOptions()} onChange={(v) => void update({ confirm: v })} label={t('api.confirm', { name: client.name })} />
          <div className="api-grants" role="group" aria-label={`${t('api.grants')} ${client.name}`}>
            {GRANTS.map((g) => (
              <LabelledCheck
                key={g}
                checked={granted.includes(g)}
                label={t(`api.grant.${g}`)}
                onChange={(on) => void update({ permissions: on ? [...granted, g] : granted.filter((x) => x !== g) })}
              />
            ))}
          </div>
        </>
      )}
    </li>
  );
}

export function ConnectionsSettings() {
  useLang();
  const [status, setStatus] = useState<ApiStatus | null>(null);
  const [log, setLog] = useState<LogEntry[]>([]);
  const [port, setPort] = useState('');
  const [form, setForm] = useState(false);
  const [made, setMade] = useState<{ client: ClientRecord; token: string } | null>(null);

  const show = useCallback((s: ApiStatus) => {
    setStatus(s);
    setPort(String(s.port));
  }, []);
  const reload = useCallback(() => {
    localApi().status().then(show, fail);
  }, [show]);

  useEffect(() => {
    reload();
    const api = localApi();
    // Entries that come before the log itself are newer than all of it: they go on top.
    let early: LogEntry[] | null = [];
    const follow = api.followLog((entry) => {
      if (early) early.unshift(entry);
      else setLog((l) => [entry, ...l].slice(0, LOG_KEPT));
    });
    follow.log.then(
      (l) => {
        const newer = early ?? [];
        early = null;
        setLog([...newer, ...l].slice(0, LOG_KEPT));
      },
      (e: unknown) => {
        early = null;
        fail(e);
      },
    );
    const offClients = api.onClients(reload);
    return () => {
      follow.stop();
      offClients();
    };
  }, [reload]);

  const configure = (change: { enabled?: boolean; port?: number }) =>
    localApi()
      .configure(change)
      .then(show, (e) => {
        fail(e);
        if (status) setPort(String(status.port));
      });
  const commitPort = () => {
    const n = Number(port);
    if (port && status && n !== status.port) void configure({ port: n });
  };

  if (!status) return <div className="api-settings" aria-busy="true" />;
  const hint = status.error ?? (status.enabled ? t('api.apiV1Mcp', { url: status.url }) : t('api.off'));
  return (
    <div className="api-settings">
      <SettingsSection title={t('api.interface')}>
        <FieldRow label={t('api.restAndMcpOnThis')} hint={hint}>
          <Switch on={status.enabled} onChange={(on) => void configure({ enabled: on })} label={t('api.restAndMcpOnThis')} />
        </FieldRow>
        <FieldRow label={t('api.port')}>
          <input
            className="app-input api-port"
            inputMode="numeric"
            aria-label={t('api.port')}
            value={port}
            onChange={(e) => setPort(portDigits(e.target.value))}
            onBlur={commitPort}
            onKeyDown={(e) => e.key === 'Enter' && commitPort()}
          />
        </FieldRow>
      </SettingsSection>
      <SettingsSection
        title={t('api.connections')}
        actions={
          !form && (
            <Button
              onClick={() => {
                setMade(null);
                setForm(true);
              }}
            >
              {t('api.newConnection')}
            </Button>
          )
        }
      >
        {form && (
          <NewConnection
            onCancel={() => setForm(false)}
            onCreated={(m) => {
              setForm(false);
              setMade(m);
              reload();
            }}
          />
        )}
        {made && <TokenBox token={made.token} url={status.url} exe={status.exe} onDone={() => setMade(null)} />}
        {!status.clients.length && !form && !made ? (
          <p className="api-empty">{t('api.noConnectionsYet')}</p>
        ) : (
          <ul className="api-clients">
            {status.clients.map((c) => (
              <ClientRow
                key={c.id}
                client={c}
                onChanged={reload}
                onRevoked={(id) => {
                  if (made?.client.id === id) setMade(null);
                  reload();
                }}
              />
            ))}
          </ul>
        )}
      </SettingsSection>
      <SettingsSection
        title={t('api.recentCalls')}
        actions={
          log.length > 0 && (
            <Button variant="ghost" onClick={() => void localApi().clearLog().then(() => setLog([]), fail)}>
              {t('api.clear')}
            </Button>
          )
        }
      >
        {!log.length ? (
          <p className="api-empty">{t('api.noCallsYet')}</p>
        ) : (
          <table className="api-log">
            <thead>
              <tr>
                <th scope="col">{t('api.time')}</th>
                <th scope="col">{t('api.logClient')}</th>
                <th scope="col">{t('api.target')}</th>
                <th scope="col">{t('api.status')}</th>
                <th scope="col">{t('api.duration')}</th>
              </tr>
            </thead>
            <tbody>
              {log.slice(0, LOG_SHOWN).map((e, i) => (
                <tr key={`${e.at}-${i}`}>
                  <td>{clockOf(e.at)}</td>
                  <td>{e.client}</td>
                  <td className="api-log-target">{targetText(e)}</td>
                  <td className={e.status >= 400 ? 'api-log-error' : undefined}>{e.status}</td>
                  <td>{e.ms} ms</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </SettingsSection>
    </div>
  );
}

/** The settings section in a dialog of its own, until the settings dialog shows it. */
export default function ConnectionsDialog({ onClose }: { onClose: () => void }) {
  return (
    <DialogFrame title={t('api.connections')} onClose={onClose} width={640} className="api-dialog">
      <ConnectionsSettings />
    </DialogFrame>
  );
}
