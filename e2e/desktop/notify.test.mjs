// Desktop notifications through the desktop's own notification service: python3-dbusmock's
// notification daemon stands in for it on the test's private session bus. A due task reminder
// gives one Notify call with its title and the task's title; the daemon's ActionInvoked for it
// brings the window forward and opens the task.
// Run with: e2e/desktop/run.sh e2e/desktop/notify.test.mjs
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { launch } from './webdriver.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function notificationDaemon() {
  const log = join(mkdtempSync(join(tmpdir(), 'drovanta-notify-')), 'calls.log');
  const daemon = spawn('/usr/bin/python3', ['-m', 'dbusmock', '--session', '--template', 'notification_daemon', '--logfile', log], { stdio: 'ignore' });
  for (let i = 0; ; i++) {
    try {
      execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.Notifications.GetServerInformation'], { stdio: 'ignore' });
      break;
    } catch {
      assert.ok(i < 100, 'the stand-in notification daemon is on the bus');
      await sleep(50);
    }
  }
  const calls = () => {
    try {
      return readFileSync(log, 'utf8').split('\n').filter((l) => / Notify /.test(l));
    } catch {
      return [];
    }
  };
  const emit = (signal, signature, args) =>
    execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.Notifications', '--object-path', '/org/freedesktop/Notifications', '--method', 'org.freedesktop.DBus.Mock.EmitSignal', 'org.freedesktop.Notifications', signal, signature, args]);
  return { calls, emit, stop: () => daemon.kill() };
}

test('a due reminder gives one Notify call; ActionInvoked opens the task', async () => {
  const daemon = await notificationDaemon();
  const app = await launch({});
  try {
    await app.waitFor('return !!(window.__drovantaTest?.store && document.querySelector("#app-ready"))', 30000);
    // The reminder watcher starts once the page's permission is settled, which can come after the
    // application is ready. One that started only after the check time below was stored took it
    // and showed the reminder from this page, which the reload then closed.
    await app.waitFor('return !!localStorage.getItem("drovanta-projects:reminders-checked")', 30000);
    // A reminder that fell due a minute ago, and a check time from before it; after a reload the
    // watcher's first tick finds it.
    const task = await app.exec(`
      const s = window.__drovantaTest.store;
      const me = s.getState().me;
      const t = s.getState().tasks.find((x) => !x.deleted && x.assigneeIds.includes(me) && !x.completedAt);
      s.mutate('Erinnerung', (d) => { d.tasks.find((x) => x.id === t.id).reminder = new Date(Date.now() - 60000).toISOString(); });
      localStorage.setItem('drovanta-projects:reminders-checked', String(Date.now() - 120000));
      return s.flush().then(() => ({ id: t.id, title: t.title, projectId: t.projectId }));`);
    await app.exec('location.reload(); return true');
    const end = Date.now() + 20000;
    while (daemon.calls().length === 0 && Date.now() < end) await sleep(100);
    await sleep(1000);
    const calls = daemon.calls();
    const page = await app.exec('const s = window.__drovantaTest?.store?.getState(); return { permission: typeof Notification === "undefined" ? "none" : Notification.permission, toasts: [...document.querySelectorAll(".app-toast")].map((t) => t.textContent), reminder: s?.tasks.find((x) => x.id === arguments[0])?.reminder, signedIn: s?.signedIn, checked: localStorage.getItem("drovanta-projects:reminders-checked"), now: Date.now() }', task.id);
    assert.equal(calls.length, 1, `${calls.join('\n')} ${JSON.stringify(page)}`);
    assert.equal(page.permission, 'granted', 'the shell granted its own page');
    assert.ok(calls[0].includes('"Task reminder"'), calls[0]);
    assert.ok(calls[0].includes(task.title), `the task title in ${calls[0]}`);

    await app.exec('location.hash = "#/personal/mail"; return true');
    daemon.emit('ActionInvoked', 'us', "[<uint32 1>, <'default'>]");
    const want = `#/project/${task.projectId}/tasks?item=${encodeURIComponent(task.id)}`;
    await app.waitFor(`return location.hash === ${JSON.stringify(want)} || decodeURIComponent(location.hash) === ${JSON.stringify(decodeURIComponent(want))}`, 5000);
    await app.screenshot('notify-opened-task');
  } finally {
    await app.close();
    daemon.stop();
  }
});
