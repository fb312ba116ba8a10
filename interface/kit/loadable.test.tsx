// @vitest-environment jsdom
import { Component, type ReactNode } from 'react';
import { expect, it, vi } from 'vitest';
import { createRoot } from 'react-dom/client';
import { loadable } from './loadable';

const turn = () => new Promise<void>((resolve) => setImmediate(resolve));
async function until(ok: () => boolean, turns = 500): Promise<boolean> {
  for (let i = 0; i < turns && !ok(); i++) await turn();
  return ok();
}

class Boundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  render() {
    if (!this.state.error) return this.props.children;
    return <button onClick={() => this.setState({ error: null })}>{String((this.state.error as Error).message)}</button>;
  }
}

function mount(node: ReactNode) {
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  root.render(node);
  return { host, done: () => (root.unmount(), host.remove()) };
}

it('draws its fallback until the chunk is in, then the component; a preloaded one at once', async () => {
  let loads = 0;
  let arrive!: () => void;
  const chunk = new Promise<void>((resolve) => (arrive = resolve));
  const Greeting = loadable(async () => {
    loads += 1;
    await chunk;
    return { default: ({ name }: { name: string }) => <p>Hallo {name}</p> };
  }, () => <p>lädt</p>);
  const first = mount(<Greeting name="Anna" />);
  expect(await until(() => first.host.textContent === 'lädt')).toBe(true);
  arrive();
  expect(await until(() => first.host.textContent === 'Hallo Anna')).toBe(true);
  first.done();
  await Greeting.preload();
  const second = mount(<Greeting name="Ben" />);
  expect(await until(() => second.host.textContent === 'Hallo Ben', 1)).toBe(true);
  second.done();
  expect(loads).toBe(1);
});

it('hands a failed load to the error boundary, whose retry loads the chunk again', async () => {
  let loads = 0;
  const Part = loadable(async () => {
    loads += 1;
    if (loads === 1) throw new Error('Modul nicht gefunden');
    return { default: () => <p>Wieder da</p> };
  });
  const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
  const { host, done } = mount(<Boundary><Part /></Boundary>);
  try {
    expect(await until(() => host.textContent === 'Modul nicht gefunden')).toBe(true);
    host.querySelector('button')!.click();
    expect(await until(() => host.textContent === 'Wieder da')).toBe(true);
    expect(loads).toBe(2);
  } finally {
    quiet.mockRestore();
    done();
  }
});
