import { describe, expect, it } from 'vitest';
import { answerAll, type Forward, type Reply } from './localApi';

const forward = (id: number, path: string): Forward => ({
  id,
  kind: 'rest',
  method: 'GET',
  path,
  query: '',
  headers: {},
  body: '',
  client: { id: 'c1', name: 'Agent', scopes: ['read'], confirm: 'all', createdAt: '' },
});

describe('answering the requests of one call', () => {
  it('gives back what is ready in the call and each later answer once on its own', async () => {
    let release: () => void = () => {};
    const prompt = new Promise<void>((res) => (release = res));
    const handler = async (f: Forward): Promise<Reply> => {
      // One waits for the user, as behind an approval prompt; the others take a few steps.
      if (f.path === '/slow') await prompt;
      await Promise.resolve();
      return { status: 200, body: f.path };
    };
    const responded: [number, Reply][] = [];
    const respond = async (id: number, reply: Reply) => void responded.push([id, reply]);
    const inCall = await answerAll([forward(1, '/a'), forward(2, '/slow'), forward(3, '/b')], handler, respond);
    expect(inCall).toEqual([
      { id: 1, reply: { status: 200, body: '/a' } },
      { id: 3, reply: { status: 200, body: '/b' } },
    ]);
    expect(responded).toEqual([]);
    release();
    await new Promise((res) => setTimeout(res, 0));
    expect(responded).toEqual([[2, { status: 200, body: '/slow' }]]);
  });

  it('answers a call of quick requests whole, without waiting for the next turn', async () => {
    const order: string[] = [];
    setTimeout(() => order.push('turn'), 0);
    const inCall = await answerAll([forward(7, '/x')], async (f) => ({ status: 204, body: f.path }), async () => {
      throw new Error('not by command');
    });
    order.push('answered');
    expect(inCall).toEqual([{ id: 7, reply: { status: 204, body: '/x' } }]);
    expect(order).toEqual(['answered']);
  });
});
