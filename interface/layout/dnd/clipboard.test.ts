// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { activeSelection, clipHtml, currentClip, installClipboard, pasteArguments, registerClipSource, setClip, type ClipSource } from './clipboard';


function source(extra: Partial<ClipSource> = {}): ClipSource {
  return {
    kinds: ['project'],
    selection: () => ({ kind: 'project', ids: ['p1', 'p2'] }),
    describe: (_k, ids) => ({ label: 'Projektlink', text: ids.join(','), html: ids.map((i) => `<a href="#/project/${i}/files">${i}</a>`).join('') }),
    ...extra,
  };
}

function clipboardEvent(type: string, data: Record<string, string> = {}) {
  const store = { ...data };
  const e = new Event(type, { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(e, 'clipboardData', {
    value: { types: Object.keys(store), getData: (t: string) => store[t] ?? '', setData: (t: string, v: string) => void (store[t] = v) },
  });
  return { e, store };
}

const cleanups: (() => void)[] = [];
beforeEach(() => {
  document.body.innerHTML = '<div id="row" tabindex="0" data-clip-kind="project" data-clip-id="p2">B</div><div id="other" tabindex="0" data-clip-kind="project" data-clip-id="p9">X</div><input id="field">';
  cleanups.push(installClipboard());
});
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
  vi.useRealTimers();
});

describe('the item clipboard', () => {
  it('copies the source selection when the focused item belongs to it, else the focused item alone', () => {
    cleanups.push(registerClipSource(source()));
    document.getElementById('row')!.focus();
    expect(activeSelection()?.ids).toEqual(['p1', 'p2']);
    document.getElementById('other')!.focus();
    expect(activeSelection()?.ids).toEqual(['p9']);
  });

  it('Mod+C on an item fills the copy event with text and the marked HTML; in a text field it leaves the copy to the browser', () => {
    vi.useFakeTimers();
    cleanups.push(registerClipSource(source({ selection: () => null })));
    document.getElementById('row')!.focus();
    document.getElementById('row')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true }));
    const { e, store } = clipboardEvent('copy');
    document.dispatchEvent(e);
    expect(store['text/plain']).toBe('p2');
    expect(store['text/html']).toBe(`<span data-drovanta-clip="${currentClip()!.token}"><a href="#/project/p2/files">p2</a></span>`);
    expect(e.defaultPrevented).toBe(true);

    const before = currentClip();
    const field = document.getElementById('field')!;
    field.focus();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'c', ctrlKey: true, bubbles: true }));
    const second = clipboardEvent('copy');
    field.dispatchEvent(second.e);
    expect(second.store).toEqual({});
    expect(currentClip()).toBe(before);
  });

  it('a paste of its own clip hands the clip over; a foreign paste comes as text and sanitised HTML', () => {
    const own = setClip('project', 'copy', ['p1'], { label: 'Projektlink', text: 'Brücke' });
    expect(pasteArguments({ text: 'Brücke', html: clipHtml(own) }).clip).toBe(own);
    const foreign = pasteArguments({ text: 'x', html: '<a href="javascript:alert(1)" onclick="x()">x</a><script>1</script>' });
    expect(foreign).toEqual({ clip: null, text: 'x', html: '<a>x</a>' });
  });

  it('a paste into a field never reaches the item clipboard', () => {
    const paste = vi.fn(() => true);
    cleanups.push(registerClipSource(source({ paste })));
    const field = document.getElementById('field')!;
    field.focus();
    const { e } = clipboardEvent('paste', { 'text/plain': 'hello' });
    field.dispatchEvent(e);
    expect(paste).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
    document.getElementById('row')!.focus();
    const outside = clipboardEvent('paste', { 'text/plain': 'hello', 'text/html': '<b onclick="x">hi</b>' });
    document.getElementById('row')!.dispatchEvent(outside.e);
    expect(paste).toHaveBeenCalledWith(null, { text: 'hello', html: '<b>hi</b>' });
    expect(outside.e.defaultPrevented).toBe(true);
  });
});
