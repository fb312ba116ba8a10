import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chatAttachmentLoader, chatContentPath } from './content';
import { startFakeGraph, type FakeGraph } from './testing/fakeGraph';
import { loadMailView, respondToMeeting } from './mailView';
import { shareId } from './util';

const PNG = 'iVBORw0KGgo=';
let g: FakeGraph;
beforeAll(async () => {
  g = await startFakeGraph();
});
afterAll(() => g?.fake.stop());

async function messageBySubject(subject: string): Promise<string> {
  const page = await g.http.request({ method: 'GET', path: '/me/mailFolders/inbox/messages?$top=100&$select=id,subject' });
  return (page.body as { value: { id: string; subject: string }[] }).value.find((m) => m.subject === subject)!.id;
}

describe('the mail view', () => {
  it('loads the HTML body with its inline images under content id and file name', async () => {
    await g.fake.control({ addMessage: {
      subject: 'Mit Bildern',
      bodyHtml: '<html><body><p>Logo <img src="cid:logo@01"><img src="cid:plan.png@x"></p></body></html>',
      attachments: [
        { name: 'logo.gif', contentType: 'image/gif', isInline: true, contentId: '<logo@01>', contentBytes: PNG },
        { name: 'Plan.png', contentType: 'image/png', contentBytes: PNG },
        { name: 'Vertrag.pdf', contentType: 'application/pdf', contentBytes: 'JVBERi0=' },
      ],
    } });
    const id = await messageBySubject('Mit Bildern');
    const view = await loadMailView(g.http, 'me', id);
    expect(view.contentType).toBe('html');
    expect(view.content).toContain('cid:logo@01');
    expect(view.inline).toEqual({
      'logo@01': `data:image/gif;base64,${PNG}`,
      'logo.gif': `data:image/gif;base64,${PNG}`,
      'plan.png': `data:image/png;base64,${PNG}`,
      'plan.png@x': `data:image/png;base64,${PNG}`,
    });
    expect(view.meeting).toBeUndefined();
    const get = g.sent.find((r) => r.path.includes(`${id}?$select=body`))!;
    expect(get.headers?.prefer).toBe('outlook.body-content-type="html"');
  });

  it('reads the meeting of an invitation and answers it', async () => {
    const made = await g.http.request({ method: 'POST', path: '/me/events', body: { subject: 'Baubesprechung', start: { dateTime: '2025-03-10T09:00:00', timeZone: 'UTC' }, end: { dateTime: '2025-03-10T10:00:00', timeZone: 'UTC' } } });
    const eventId = (made.body as { id: string }).id;
    await g.fake.control({ addMessage: { subject: 'Einladung', bodyHtml: '<p>Bitte zusagen</p>', eventMessage: { meetingMessageType: 'meetingRequest', event: { id: eventId, subject: 'Baubesprechung' } } } });
    const view = await loadMailView(g.http, 'me', await messageBySubject('Einladung'));
    expect(view.meeting).toMatchObject({ type: 'meetingRequest', event: { id: eventId } });
    await expect(respondToMeeting(g.http, 'me', eventId, 'accept')).resolves.toBeUndefined();
    await expect(respondToMeeting(g.http, 'me', 'gone', 'decline')).rejects.toThrow('The specified object was not found in the store.');
  });
});

describe('chat attachments', () => {
  it('loads hosted images and shared files once, stores them and reports what failed', async () => {
    const hosted = '/chats/19:c1/messages/m1/hostedContents/h1/$value';
    await g.fake.control({ hostedContent: { path: hosted, contentBytes: PNG } });
    const item = await g.http.request({ method: 'GET', path: `/me/drive/root:/${encodeURI('Projekte/Neubau Nord/Lageplan Neubau Nord.pdf')}` });
    const file = (item.body as { webUrl: string }).webUrl;
    expect(chatContentPath({ id: 'a', graph: { extra: { share: '1' }, webUrl: file } })).toBe(`/shares/${shareId(file)}/driveItem/content`);
    expect(chatContentPath({ id: 'a' })).toBeUndefined();
    const blobs: string[] = [];
    const set: unknown[] = [];
    const load = chatAttachmentLoader({
      http: () => g.http,
      putBlob: async (b64, type) => {
        blobs.push(`${type}:${b64.length}`);
        return `blob-${blobs.length}`;
      },
      setContent: (id, content, size) => void set.push([id, content, size]),
    });
    const image = { id: 'img', mime: 'image/png', graph: { extra: { hosted } } };
    const [one, two] = await Promise.all([load(image), load(image)]);
    expect(one).toEqual({ type: 'blob', key: 'blob-1' });
    expect(two).toBe(one);
    expect(await load({ id: 'doc', graph: { extra: { share: '1' }, webUrl: file } })).toEqual({ type: 'blob', key: 'blob-2' });
    expect(blobs).toEqual(['image/png:12', `application/octet-stream:${Math.ceil(48213 / 3) * 4}`]);
    expect(set).toEqual([['img', { type: 'blob', key: 'blob-1' }, 8], ['doc', { type: 'blob', key: 'blob-2' }, 48213]]);
    expect(await load({ id: 'gone', graph: { extra: { hosted: '/chats/19:c1/messages/m1/hostedContents/nope/$value' } } })).toBeUndefined();
    expect(await load({ id: 'have', content: { type: 'blob', key: 'k' } })).toEqual({ type: 'blob', key: 'k' });
  });
});
