// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { isAllowedFromContent } from '../shell/external';
import { installDropGuard, installLinkHandling, linkAction, type LinkFacts } from './links';

const facts = (href: string, extra: Partial<LinkFacts> = {}): LinkFacts => ({
  href,
  resolved: href.startsWith('#') || href.startsWith('/') ? `http://localhost${href}` : href,
  target: '_blank',
  download: false,
  trusted: true,
  ...extra,
});

describe('link decisions', () => {
  it.each([
    ['https with target _blank goes to the opener', facts('https://example.com/a'), 'open'],
    ['a plain https link also goes to the opener, never into the page', facts('https://example.com', { target: '' }), 'open'],
    ['mailto without target opens the mail program', facts('mailto:kim@kunde.de', { target: '' }), 'open'],
    ['an in-page route stays in the page', facts('#/personal/mail', { target: '' }), 'page'],
    ['a page address stays in the page', facts('/assets/x.css', { target: '' }), 'page'],
    ['a download link is the browser\'s', facts('blob:http://localhost/1', { download: true }), 'page'],
    ['javascript: does nothing', facts('javascript:alert(1)'), 'none'],
    ['javascript: without target does nothing', facts('JavaScript:alert(1)', { target: '' }), 'none'],
    ['data: does nothing', facts('data:text/html,<script>1</script>'), 'none'],
    ['file: does nothing', facts('file:///etc/passwd', { target: '' }), 'none'],
    ['smb: does nothing', facts('smb://server/share'), 'none'],
    ['a Teams link out of content does nothing', facts('msteams:/l/meetup-join/x'), 'none'],
    ['a protocol-relative address is not a page address', facts('//evil.example/x', { target: '', resolved: 'file://evil.example/x' }), 'none'],
    ['a script-made click opens nothing', facts('https://example.com', { trusted: false }), 'none'],
  ])('%s', (_name, f, expected) => {
    expect(linkAction(f)).toBe(expected);
  });

  it.each([
    ['https://x', true],
    ['MAILTO:a@b.de', true],
    ['tel:+49', false],
    ['ms-word:ofe|u|https://x', false],
    ['https://a\nb', false],
  ])('content may open %s: %s', (url, allowed) => expect(isAllowedFromContent(url)).toBe(allowed));
});

describe('installed link handling', () => {
  let off: (() => void) | null = null;
  afterEach(() => {
    off?.();
    off = null;
    document.body.innerHTML = '';
  });

  function click(el: Element): boolean {
    const e = new MouseEvent('click', { bubbles: true, cancelable: true });
    el.dispatchEvent(e);
    return e.defaultPrevented;
  }

  it('hands allowed links to the opener, swallows the rest and keeps window.open from making a web view', () => {
    const opened: string[] = [];
    // jsdom's dispatched clicks are untrusted; here they stand for a person's.
    off = installLinkHandling(window, (url) => opened.push(url), { replaceWindowOpen: true, byPerson: () => true });
    document.body.innerHTML = `<div class="mail-body">
      <a id="web" href="https://example.com/offer" target="_blank"><span id="inner">Angebot</span></a>
      <a id="js" href="javascript:alert(1)">x</a>
      <a id="data" href="data:text/html,hi">x</a>
      <a id="file" href="file:///etc/passwd">x</a>
      <a id="route" href="#/personal/files">x</a></div>`;
    expect(click(document.getElementById('inner')!)).toBe(true);
    expect(click(document.getElementById('js')!)).toBe(true);
    expect(click(document.getElementById('data')!)).toBe(true);
    expect(click(document.getElementById('file')!)).toBe(true);
    expect(click(document.getElementById('route')!)).toBe(false);
    expect(opened).toEqual(['https://example.com/offer']);

    expect(window.open('https://example.com/b')).toBeNull();
    expect(window.open('file:///etc/passwd')).toBeNull();
    expect(window.open('msteams:/l/chat')).toBeNull();
    expect(opened).toEqual(['https://example.com/offer', 'https://example.com/b', 'msteams:/l/chat']);
  });

  it('opens nothing for a click a script made', () => {
    const opened: string[] = [];
    off = installLinkHandling(window, (url) => opened.push(url), { replaceWindowOpen: false });
    document.body.innerHTML = '<a id="web" href="https://example.com/offer" target="_blank">x</a>';
    expect(click(document.getElementById('web')!)).toBe(true);
    expect(opened).toEqual([]);
  });
});

describe('the drop guard', () => {
  // A drag event as the web view hands it: the types of the outside drag, on a target element.
  function drag(type: string, types: string[], target: Element) {
    const e = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'dataTransfer', { value: { types, dropEffect: 'copy' } });
    target.dispatchEvent(e);
    return { prevented: e.defaultPrevented, effect: (e as unknown as { dataTransfer: DataTransfer }).dataTransfer.dropEffect };
  }

  it.each([
    ['files nobody took are refused', ['Files'], 'div', false, { prevented: true, effect: 'none' }],
    ['a file manager\'s address list nobody took is refused', ['text/uri-list', 'text/html'], 'div', false, { prevented: true, effect: 'none' }],
    ['a drop target of the page keeps its own answer', ['Files'], 'div', true, { prevented: true, effect: 'copy' }],
    ['a text field still takes dropped addresses', ['text/uri-list'], 'input', false, { prevented: false, effect: 'copy' }],
    ['text from inside the page is left alone', ['text/plain'], 'div', false, { prevented: false, effect: 'copy' }],
  ])('%s', (_, types, tag, taken, expected) => {
    document.body.innerHTML = `<${tag} id="t"></${tag}>`;
    const target = document.getElementById('t')!;
    // The page's own drag listeners are on the window before the guard's.
    const page = (e: Event) => void (taken && e.preventDefault());
    window.addEventListener('dragover', page);
    const remove = installDropGuard(window);
    drag('dragenter', types, target);
    expect(drag('dragover', types, target)).toEqual(expected);
    expect(drag('drop', types, target).prevented).toBe(expected.prevented);
    remove();
    window.removeEventListener('dragover', page);
  });
});
