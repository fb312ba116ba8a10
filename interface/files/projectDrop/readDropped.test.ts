import { describe, expect, it } from 'vitest';
import { getActivities } from '../../shell/notices/activities';
import { registerFilesMessages } from '../messages';
import { prepareDropped } from './readDropped';

const file = (name: string, text: string) => new File([text], name, { type: 'text/plain' });
const dropActivities = () => getActivities().filter((a) => a.kind === 'drop');

describe("reading a browser drop's files", () => {
  it("shows the reading as the drop's activity, counting the files, and ends it when all are read", async () => {
    registerFilesMessages();
    const second = file('Aufmass.txt', 'abc');
    const read = second.arrayBuffer.bind(second);
    let during: unknown[] = [];
    second.arrayBuffer = () => {
      during = dropActivities().map(({ state, done, total }) => ({ state, done, total }));
      return read();
    };
    const prepared = await prepareDropped([{ path: 'Pläne/', file: null }, { path: 'Pläne/EG.txt', file: file('EG.txt', 'eg') }, { path: 'Aufmass.txt', file: second }]);
    expect(prepared.map((p) => p.path)).toEqual(['Pläne/', 'Pläne/EG.txt', 'Aufmass.txt']);
    expect(during).toEqual([{ state: 'running', done: 1, total: 2 }]);
    expect(dropActivities()).toEqual([]);
  });

  it('fails the activity with the read, and starts none for a drop without files of the browser', async () => {
    const broken = file('Kaputt.txt', 'x');
    broken.arrayBuffer = () => Promise.reject(new Error('cannot read Kaputt.txt'));
    await expect(prepareDropped([{ path: 'Kaputt.txt', file: broken }])).rejects.toThrow('cannot read Kaputt.txt');
    expect(dropActivities()).toMatchObject([{ state: 'error' }]);
    const before = getActivities().length;
    await prepareDropped([{ path: 'Leer/', file: null }]);
    expect(getActivities().length).toBe(before);
  });
});
