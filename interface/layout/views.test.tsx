// @vitest-environment jsdom
import { afterEach, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.useRealTimers();
});

// Turns of the event loop that fake timers leave alone: React's scheduler runs on them here.
const turn = () => new Promise<void>((resolve) => setImmediate(resolve));
async function until(ok: () => boolean, turns = 500): Promise<boolean> {
  for (let i = 0; i < turns && !ok(); i++) await turn();
  return ok();
}

it('shows a view as soon as its module is in, not after a skeleton has stood its shortest time', async () => {
  // React holds content that replaces a suspended boundary's skeleton back until 300 ms after the
  // skeleton came, on a timer of its own. With that timer faked and never run, a view that came
  // through such a boundary would never show.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const { createRoot } = await import('react-dom/client');
  const { registerView } = await import('./registry');
  const { ViewHost } = await import('./views');
  let loaded!: () => void;
  const module = new Promise<void>((resolve) => (loaded = resolve));
  let loads = 0;
  const undo = registerView('probe-tab', async () => {
    loads += 1;
    await module;
    return { default: ({ item }) => <p>Inhalt {item}</p> };
  });
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  try {
    root.render(<ViewHost tab="probe-tab" scope="company" projectId={null} item="eins" />);
    expect(await until(() => !!host.querySelector('.view-loading'))).toBe(true);
    loaded();
    expect(await until(() => host.textContent === 'Inhalt eins')).toBe(true);
    expect(host.querySelector('.view-loading')).toBeNull();
    // Another visit draws the view at once, from the module already in.
    root.render(<ViewHost key="again" tab="probe-tab" scope="company" projectId={null} item="zwei" />);
    expect(await until(() => host.textContent === 'Inhalt zwei', 5)).toBe(true);
    expect(loads).toBe(1);
  } finally {
    root.unmount();
    host.remove();
    undo();
  }
});
