// @vitest-environment jsdom
import '../kit/testing/dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import axe from 'axe-core';
import { setLanguage } from '../shell/lang';
import { ConfirmHost } from '../layout/confirm';
import { registerApiMessages } from './messages';
import type { ApiClient, ConfirmRequest } from './catalog';
import { ApiPromptsHost } from './ApiPrompts';
import { ConnectionsSettings } from './ConnectionsSettings';
import { setLocalApi, type ApiStatus, type LocalApi, type LogEntry } from './localApi';
import { CONFIRM_TIMEOUT_MS, requestConfirm, resetPrompts, showPairRequest } from './prompts';
import { clientSnippets, targetText } from './snippets';

beforeAll(async () => {
  registerApiMessages();
  await setLanguage('en');
});

afterEach(() => {
  act(() => resetPrompts());
  vi.useRealTimers();
});

// The log a fake hands out when a view starts following it: `log` at once, or `later`, which
// the test resolves itself; `entry` plays the host announcing a new entry.
interface FakeLog {
  later?: Promise<LogEntry[]>;
  entry?: (e: LogEntry) => void;
}

function fakeApi(status: Partial<ApiStatus> = {}, log: LogEntry[] = [], follow: FakeLog = {}) {
  const calls: [string, ...unknown[]][] = [];
  let current: ApiStatus = { enabled: true, port: 47821, url: 'http://127.0.0.1:47821', clients: [], exe: '/opt/drovanta-projects', ...status };
  const api: LocalApi = {
    status: async () => current,
    configure: async (c) => {
      calls.push(['configure', c]);
      current = { ...current, ...c };
      return current;
    },
    attach: async () => {},
    createClient: async (name, scopes, confirm, permissions) => {
      calls.push(['createClient', name, scopes, confirm, permissions]);
      return { client: { id: 'n1', name, scopes, confirm, createdAt: '' }, token: 'dvp_secret' };
    },
    updateClient: async (id, change) => {
      calls.push(['updateClient', id, change]);
      return current.clients[0];
    },
    revokeClient: async (id) => void calls.push(['revokeClient', id]),
    log: async () => log,
    clearLog: async () => void calls.push(['clearLog']),
    answerPairing: async (id, answer) => {
      calls.push(['answerPairing', id, answer]);
      return true;
    },
    answerRequests: () => () => {},
    onPair: () => () => {},
    onPairClosed: () => () => {},
    followLog: (listener) => {
      calls.push(['followLog']);
      follow.entry = listener;
      return {
        log: follow.later ?? Promise.resolve(log),
        stop: () => {
          calls.push(['stopLog']);
          follow.entry = undefined;
        },
      };
    },
    onClients: () => () => {},
  };
  setLocalApi(api);
  return calls;
}

const client: ApiClient = { id: 'c1', name: 'Claude Code', scopes: ['read', 'write'], confirm: 'all' };
const ask = (over: Partial<ConfirmRequest> = {}) =>
  requestConfirm({ client, title: 'Create task', detail: 'Create task: Pläne', destructive: false, always: false, operation: 'task_create', ...over });

async function serious(): Promise<string[]> {
  const result = await axe.run(document.body, { rules: { 'color-contrast': { enabled: false } } });
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id);
}

describe('approval prompt', () => {
  it('shows one at a time with the others counted; declining by Escape shows the next at once', async () => {
    fakeApi();
    const user = userEvent.setup({ delay: null });
    render(<ApiPromptsHost />);
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = ask();
      second = ask({ detail: 'Second change' });
    });
    expect(screen.getByRole('dialog', { name: 'Claude Code wants to make a change' })).toBeTruthy();
    expect(screen.getByText('+ 1 more')).toBeTruthy();
    expect(await serious()).toEqual([]);
    await user.keyboard('{Escape}');
    await expect(first).resolves.toBe(false);
    expect(screen.getByText('Second change')).toBeTruthy();
    expect(screen.queryByText('+ 1 more')).toBeNull();
    await user.keyboard('{Enter}');
    await expect(second).resolves.toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('counts as declined after 150 s', async () => {
    vi.useFakeTimers();
    fakeApi();
    render(<ApiPromptsHost />);
    let answer!: Promise<boolean>;
    act(() => void (answer = ask()));
    act(() => vi.advanceTimersByTime(CONFIRM_TIMEOUT_MS - 1));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    await expect(answer).resolves.toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each<[string, Partial<ConfirmRequest>, string | null, string | null]>([
    ['a destructive call, box ticked, sets none', { destructive: true }, "Don't ask again for this connection", 'none'],
    ['a plain write, box ticked, sets delete', {}, 'Only ask for deletions', 'delete'],
    ['an always-asked row offers no box', { always: true }, null, null],
  ])('%s', async (_, over, box, mode) => {
    const calls = fakeApi();
    const user = userEvent.setup({ delay: null });
    render(<ApiPromptsHost />);
    let answer!: Promise<boolean>;
    act(() => void (answer = ask(over)));
    if (box) await user.click(screen.getByRole('checkbox', { name: box }));
    else expect(screen.queryByRole('checkbox')).toBeNull();
    await user.click(screen.getByRole('button', { name: over.destructive ? 'Allow deletion' : 'Allow' }));
    await expect(answer).resolves.toBe(true);
    expect(calls.filter((c) => c[0] === 'updateClient')).toEqual(mode ? [['updateClient', 'c1', { confirm: mode }]] : []);
  });
});

describe('pairing prompt', () => {
  it('shows the program and the unchecked name, presets write, and answers the ticked grants by keyboard', async () => {
    const calls = fakeApi();
    const user = userEvent.setup({ delay: null });
    render(<ApiPromptsHost />);
    act(() => showPairRequest({ id: 7, name: 'Claude Desktop', scopes: ['read', 'write'], program: '/usr/bin/claude' }));
    expect(screen.getByRole('dialog', { name: 'Claude Desktop wants access' })).toBeTruthy();
    expect(screen.getByText('/usr/bin/claude')).toBeTruthy();
    expect(screen.getByText('Name given by the program, not checked')).toBeTruthy();
    const send = screen.getByRole('checkbox', { name: 'Send emails' });
    expect(screen.getAllByRole('checkbox').map((c) => c.getAttribute('aria-checked'))).toEqual(['false', 'false', 'false', 'false']);
    expect(await serious()).toEqual([]);
    send.focus();
    await user.keyboard(' ');
    screen.getByRole('button', { name: 'Allow access' }).focus();
    await user.keyboard('{Enter}');
    expect(calls).toEqual([['answerPairing', 7, { approve: true, scopes: ['read', 'write'], confirm: 'all', permissions: ['mail.send'] }]]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('declines on Escape and gives a read request read only', async () => {
    const calls = fakeApi();
    const user = userEvent.setup({ delay: null });
    render(<ApiPromptsHost />);
    act(() => showPairRequest({ id: 8, name: 'Tool', scopes: ['read'] }));
    expect(screen.queryByRole('checkbox')).toBeNull();
    await user.keyboard('{Escape}');
    expect(calls).toEqual([['answerPairing', 8, { approve: false }]]);
  });
});

describe('connection settings', () => {
  const clientRow = { id: 'c1', name: 'Claude Code', scopes: ['read', 'write'], confirm: 'all' as const, createdAt: '2026-03-01T10:00:00Z', lastUsedAt: null, expiresAt: '2026-06-01T10:00:00Z', paired: true };

  it('keeps digits in the port field and calls only for another port', async () => {
    const calls = fakeApi({ port: 4801 });
    const user = userEvent.setup({ delay: null });
    render(<ConnectionsSettings />);
    const port = (await screen.findByRole('textbox', { name: 'Port' })) as HTMLInputElement;
    await user.clear(port);
    await user.type(port, '48a01');
    expect(port.value).toBe('4801');
    await user.tab();
    expect(calls.filter((c) => c[0] === 'configure')).toEqual([]);
    await user.clear(port);
    await user.type(port, '4802{Enter}');
    expect(calls.filter((c) => c[0] === 'configure')).toEqual([['configure', { port: 4802 }]]);
  });

  it('creates a read-only connection with "all", shows its token once, and rows show their term', async () => {
    const calls = fakeApi({ clients: [clientRow] });
    const user = userEvent.setup({ delay: null });
    render(<ConnectionsSettings />);
    expect(await screen.findByText(/^approved, not used yet · expires .*2026$/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'New connection' }));
    await user.keyboard('Reader');
    const form = screen.getByRole('group', { name: 'New connection' });
    await user.click(within(form).getByRole('radio', { name: 'Read' }));
    expect(within(form).queryByRole('radiogroup', { name: 'Confirm' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Create' }));
    expect(calls.find((c) => c[0] === 'createClient')).toEqual(['createClient', 'Reader', ['read'], 'all', []]);
    expect(await screen.findByText('dvp_secret')).toBeTruthy();
    expect(await serious()).toEqual([]);
    await user.click(screen.getByRole('button', { name: 'Renew' }));
    expect(calls.find((c) => c[0] === 'updateClient')).toEqual(['updateClient', 'c1', { renew: true }]);
  });

  it('asks before revoking', async () => {
    const calls = fakeApi({ clients: [clientRow] });
    const user = userEvent.setup({ delay: null });
    render(
      <>
        <ConnectionsSettings />
        <ConfirmHost />
      </>,
    );
    await user.click(await screen.findByRole('button', { name: 'Revoke' }));
    expect(screen.getByRole('dialog', { name: 'Revoke connection “Claude Code”?' })).toBeTruthy();
    await user.click(screen.getAllByRole('button', { name: 'Revoke' }).at(-1)!);
    expect(calls.find((c) => c[0] === 'revokeClient')).toEqual(['revokeClient', 'c1']);
  });

  it('shows recent calls with REST targets after their method and MCP targets alone', async () => {
    fakeApi({}, [
      { at: '2026-03-01T10:00:05Z', client: 'A', method: 'POST', target: 'tools/call', status: 200, ms: 3 },
      { at: '2026-03-01T10:00:06Z', client: 'A', method: 'GET', target: '/api/v1/tasks', status: 404, ms: 2 },
    ]);
    render(<ConnectionsSettings />);
    expect(await screen.findByText('tools/call')).toBeTruthy();
    expect(screen.getByText('GET /api/v1/tasks')).toBeTruthy();
    expect(targetText({ method: 'POST', target: 'tools/call' })).toBe('tools/call');
  });

  it('follows the log while open: what the host had, newer entries on top, also those before it', async () => {
    const entry = (target: string, at: string): LogEntry => ({ at, client: 'A', method: 'GET', target, status: 200, ms: 1 });
    let answer: (l: LogEntry[]) => void = () => {};
    const follow: FakeLog = { later: new Promise((res) => (answer = res)) };
    const calls = fakeApi({}, [], follow);
    const view = render(<ConnectionsSettings />);
    await screen.findByText('No calls yet.');
    // Announced before the host's answer came: newer than everything in it.
    act(() => follow.entry!(entry('/api/v1/early', '2026-03-01T10:00:07Z')));
    await act(async () => answer([entry('/api/v1/second', '2026-03-01T10:00:06Z'), entry('/api/v1/first', '2026-03-01T10:00:05Z')]));
    act(() => follow.entry!(entry('/api/v1/late', '2026-03-01T10:00:08Z')));
    const targets = () => [...document.querySelectorAll('.api-log-target')].map((td) => td.textContent);
    expect(targets()).toEqual(['GET /api/v1/late', 'GET /api/v1/early', 'GET /api/v1/second', 'GET /api/v1/first']);
    view.unmount();
    expect(calls.filter((c) => c[0] === 'followLog' || c[0] === 'stopLog')).toEqual([['followLog'], ['stopLog']]);
    expect(follow.entry).toBeUndefined();
  });
});

describe('setup texts', () => {
  it('give Claude Desktop the stdio bridge without a token', () => {
    const s = clientSnippets('http://127.0.0.1:4801', 'dvp_x', '/opt/app');
    expect(s.map((x) => x.id)).toEqual(['claude-code', 'codex', 'claude-desktop', 'curl']);
    expect(JSON.parse(s[2].text)).toEqual({ mcpServers: { drovanta: { command: '/opt/app', args: ['--mcp-stdio'] } } });
    expect(s[2].text).not.toContain('dvp_x');
    expect(s[0].text).toBe('claude mcp add --transport http drovanta http://127.0.0.1:4801/mcp --header "Authorization: Bearer dvp_x"');
    expect(s[1].text).toBe('[mcp_servers.drovanta]\nurl = "http://127.0.0.1:4801/mcp"\nhttp_headers = { Authorization = "Bearer dvp_x" }');
    expect(s[3].text).toBe('curl -H "Authorization: Bearer dvp_x" http://127.0.0.1:4801/api/v1/projects');
  });
});
