// The local API's test host (build/tests/api_test_host) in a scratch folder, driven from a test:
// its events arrive as JSON lines, host commands go in as JSON lines. Also curl and the stdio
// bridge (build/drovanta-projects --mcp-stdio) as a user would run them.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

const BUILD = resolve(process.env.DROVANTA_BUILD ?? 'build');
export const TEST_HOST = join(BUILD, 'tests', 'api_test_host');
export const PROGRAM = join(BUILD, 'drovanta-projects');

export function scratch() {
  const dir = mkdtempSync(join(tmpdir(), 'drovanta-api-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Starts the test host; `answer` (optional) is called for every "api-request" and returns the
// reply to send back (or a promise of it), or nothing to leave the request waiting.
export async function startHost({ args = [], env = {}, data, answer } = {}) {
  const folder = data ? { dir: data, remove: () => {} } : scratch();
  const child = spawn(TEST_HOST, [folder.dir, ...args], {
    env: { ...process.env, DROVANTA_API_PORT: '0', LANGUAGE: 'en', LC_ALL: '', LANG: 'C.UTF-8', ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const events = [];
  const waiting = [];
  const answers = new Map();
  let nextId = 1;
  let ready;
  const started = new Promise((res, rej) => {
    ready = res;
    child.once('exit', (code) => rej(new Error(`api_test_host exited with ${code}`)));
  });
  const host = {
    dir: folder.dir,
    pid: child.pid,
    events,
    // The next event of that name not taken yet.
    next(name, timeoutMs = 10000) {
      const i = events.findIndex((e) => e.event === name && !e.taken);
      if (i >= 0) {
        events[i].taken = true;
        return Promise.resolve(events[i].payload);
      }
      return new Promise((res, rej) => {
        const timer = setTimeout(() => rej(new Error(`no ${name} event`)), timeoutMs);
        waiting.push({ name, res: (p) => { clearTimeout(timer); res(p); } });
      });
    },
    command(cmd, args = {}) {
      const id = nextId++;
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      return new Promise((res) => answers.set(id, res));
    },
    respond(id, reply) { return host.command('api_respond', { id, reply }); },
    async createClient(args = {}) {
      const r = await host.command('api_client_create', { name: 'tester', scopes: ['read', 'write'], ...args });
      if (r.error) throw new Error(r.error);
      return r.ok;
    },
    // Ends the host; its data folder goes too unless it is kept for another host.
    stop({ keep = false } = {}) {
      child.stdin.end();
      child.kill();
      if (!keep) folder.remove();
    },
  };
  createInterface({ input: child.stdout }).on('line', (line) => {
    const msg = JSON.parse(line);
    if (msg.ready) {
      host.port = msg.ready.port;
      host.base = `http://127.0.0.1:${msg.ready.port}`;
      ready(host);
    } else if (msg.event) {
      if (msg.event === 'api-request' && answer) {
        Promise.resolve(answer(msg.payload)).then((reply) => reply && host.respond(msg.payload.id, reply));
      }
      const w = waiting.findIndex((x) => x.name === msg.event);
      if (w >= 0) waiting.splice(w, 1)[0].res(msg.payload);
      else events.push(msg);
    } else if (answers.has(msg.id)) {
      answers.get(msg.id)(msg);
      answers.delete(msg.id);
    }
  });
  return started;
}

// curl as a user runs it: the whole answer, status line and headers included, as text. It runs
// beside the test, which may have to answer the request meanwhile.
export function curl(args) {
  return new Promise((res) => {
    const child = spawn('curl', ['-sS', '-i', '--max-time', '20', ...args]);
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d.toString('latin1'); });
    child.stderr.on('data', (d) => { err += d; });
    child.once('exit', (code) => res({ out, err, code }));
  });
}

// The answer's status line and headers without those the HTTP layer adds for the connection.
export function head(out) {
  const [top] = out.split('\r\n\r\n');
  return top.split('\r\n').filter((l) => !/^(Keep-Alive|Connection):/i.test(l)).join('\n');
}
export const body = (out) => out.slice(out.indexOf('\r\n\r\n') + 4);

// The stdio bridge fed with lines; resolves with its output, standard error and exit code.
export function bridge(lines, env = {}, { timeoutMs = 20000 } = {}) {
  return new Promise((res) => {
    const child = spawn(PROGRAM, ['--mcp-stdio'], {
      env: { ...process.env, LANGUAGE: 'en', LC_ALL: '', LANG: 'C.UTF-8', DROVANTA_NO_KEYRING: '1', ...env },
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { err += d; });
    const timer = setTimeout(() => child.kill(), timeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      res({ out, err, code });
    });
    child.stdin.end(lines.map((l) => `${l}\n`).join(''));
  });
}
