// @vitest-environment jsdom
import '../../kit/testing/dom';
import { describe, expect, it } from 'vitest';
import { baseTree, bucket, project, task } from '../../state/domain/shared/testTree';
import { itemRefOf, itemRoute, linkHtml, linkSegments, splitLinkLines, withItemLinks, type ItemRef } from './links';

const ref = (kind: ItemRef['kind'], id: string, projectId: string | null, scope: ItemRef['scope'] = 'personal'): ItemRef => ({ kind, id, projectId, scope });

describe('item links', () => {
  it.each([
    [ref('project', 'p1', 'p1'), '/project/p1/files'],
    [ref('task', 't 1', 'p1'), '/project/p1/tasks?item=t%201'],
    [ref('event', 'e1@2026-03-01', null), '/personal/calendar?item=e1%402026-03-01'],
    [ref('file', 'f1', null, 'company'), '/company/files?item=f1'],
  ])('%o → %s', (r, route) => {
    expect(itemRoute(r)).toBe(route);
  });

  it('finds links in text with their kind, and a project link only on project routes', () => {
    const text = 'Siehe https://x.test/app/#/project/p-1.a/tasks?item=t%201 und #/company/notes?item=n2, #/personal/mail und #/project/p9/files';
    const refs = linkSegments(text).filter((s) => s.ref).map((s) => s.ref);
    expect(refs).toEqual([ref('task', 't 1', 'p-1.a'), ref('note', 'n2,', null, 'company'), ref('project', 'p9', 'p9')]);
    expect(linkSegments(text).map((s) => s.text).join('')).toBe(text);
  });

  it('turns lines made only of links into cards, without duplicates, and keeps the rest', () => {
    const out = splitLinkLines('\nHallo\n#/project/p1/tasks?item=t1 #/project/p1/tasks?item=t1\n\nText mit #/project/p2/files darin\n\n');
    expect(out.cards).toEqual([ref('task', 't1', 'p1')]);
    expect(out.text).toBe('Hallo\n\nText mit #/project/p2/files darin');
  });

  it('appends one link per item and escapes anchors', () => {
    expect(withItemLinks('  Bitte ansehen ', [ref('task', 't1', 'p1')], 'https://h/')).toBe('Bitte ansehen\nhttps://h/#/project/p1/tasks?item=t1');
    expect(linkHtml('https://h/?a=1&b="2"', '<Brücke>')).toBe('<a href="https://h/?a=1&amp;b=&quot;2&quot;">&lt;Brücke&gt;</a>');
  });

  it('knows where an item lies: a task by its project, a deleted one not at all, a company file by its root', () => {
    const s = baseTree();
    s.projects = [project('p1', 'Brücke')];
    s.buckets = [bucket('b1', 'p1', 'Offen', 'open', 0)];
    s.tasks = [task('t1', 'p1', 'b1', 0), task('t2', 'p1', 'b1', 1, { deleted: true })];
    s.fileRoots = [{ id: 'root:company', kind: 'company', label: 'Firma' }];
    s.files = [{ id: 'f1', rootId: 'root:company', parentId: null, name: 'a.pdf', kind: 'file' }];
    expect(itemRefOf(s, 'task', 't1')).toEqual(ref('task', 't1', 'p1'));
    expect(itemRefOf(s, 'task', 't2')).toBeNull();
    expect(itemRefOf(s, 'file', 'f1')).toEqual(ref('file', 'f1', null, 'company'));
    expect(itemRefOf(s, 'project', 'nope')).toBeNull();
  });
});
