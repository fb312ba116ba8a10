// Markdown to sanitised HTML. The renderer and the sanitiser load on first
// use; remote images lose their source so that opening a file never reaches
// out to the network, and links open in a new window without an opener.
type Renderer = (text: string) => string;

let loading: Promise<Renderer> | null = null;

const REMOTE = /^(https?:)?\/\//i;
const FORBID_TAGS = ['style', 'form', 'input', 'button', 'iframe', 'object', 'embed'];

function load(): Promise<Renderer> {
  loading ??= Promise.all([import('marked'), import('dompurify')]).then(([{ Marked }, purifyModule]) => {
    const marked = new Marked({ gfm: true, breaks: false, async: false });
    const purify = purifyModule.default;
    purify.addHook('afterSanitizeAttributes', (node) => {
      if (node.tagName === 'IMG') {
        const src = node.getAttribute('src') ?? '';
        if (REMOTE.test(src.trim())) node.removeAttribute('src');
      }
      if (node.tagName === 'A' && node.hasAttribute('href')) {
        node.setAttribute('target', '_blank');
        node.setAttribute('rel', 'noopener noreferrer');
      }
    });
    return (text: string) =>
      purify.sanitize(marked.parse(text) as string, { FORBID_TAGS, FORBID_ATTR: ['style'], ADD_ATTR: ['target'] });
  });
  return loading;
}

export async function renderMarkdown(text: string): Promise<string> {
  const render = await load();
  return render(text);
}
