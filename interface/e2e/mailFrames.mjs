// The mail frame as a page shows it: the sanitiser and the frame document of interface/sync
// (bundled here from their sources), the public XSS vectors with `alert(1)` turned into a call
// that marks the page and every address into one of the stand-in's, and the script that puts the
// documents into frames of a page and reports what ran. Shared by the browser and desktop tests.
import { build } from 'rolldown';
import { fileURLToPath } from 'node:url';

const SOURCE = fileURLToPath(new URL('../sync/mailHtml.ts', import.meta.url));
const CORPUS = fileURLToPath(new URL('../sync/testing/xssCorpus.ts', import.meta.url));

async function load(file) {
  const out = await build({ input: file, write: false, output: { format: 'esm' }, logLevel: 'silent' });
  return import(`data:text/javascript;base64,${Buffer.from(out.output[0].code).toString('base64')}`);
}

/**
 * The frame documents: every vector sanitised and wrapped by mailDocument (remote images off),
 * the same bodies without the document's policy (the sanitiser alone), and one body with a
 * remote image allowed, in the frame's document (http is refused there) and without it.
 */
export async function mailFrames(leakBase) {
  const { sanitizeMailHtml, mailDocument } = await load(SOURCE);
  const { XSS_CORPUS } = await load(CORPUS);
  const vectors = XSS_CORPUS.map((v, i) => v
    .replaceAll('alert(1)', `top.__ran(${i})`)
    .replaceAll('LEAKHOST', new URL(leakBase).host)
    .replaceAll('LEAK', `${leakBase}/leak/${i}`));
  const docs = [];
  for (const [i, v] of vectors.entries()) {
    const clean = sanitizeMailHtml(v);
    docs.push({ name: `policy ${i}`, html: mailDocument(clean) });
    docs.push({ name: `bare ${i}`, html: `<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>${clean.html}</body></html>` });
  }
  // The stand-in speaks http: the frame's policy takes remote images over https only, so the
  // image that the sanitiser keeps loads once the document comes without the policy.
  const remote = sanitizeMailHtml(`<p>Bild</p><img src="${leakBase}/leak/remote.png">`, { allowRemote: true });
  return {
    docs,
    remote: mailDocument(remote, { allowRemote: true }),
    remoteBare: `<!DOCTYPE html><html><body>${remote.html}</body></html>`,
    count: vectors.length,
  };
}

/** The page script: loads the documents into frames one batch at a time; answers the marks set and how many frames hold their document. */
export const RENDER_FRAMES = `
  const [docs] = arguments.length ? arguments : [window.__mailDocs];
  window.__marks = [];
  window.__ran = (i) => window.__marks.push(i);
  const host = document.createElement('div');
  document.body.appendChild(host);
  for (let from = 0; from < docs.length; from += 20) {
    const loads = docs.slice(from, from + 20).map((doc) => new Promise((resolve) => {
      const frame = document.createElement('iframe');
      frame.onload = () => resolve();
      frame.srcdoc = doc.html;
      host.appendChild(frame);
      setTimeout(resolve, 3000);
    }));
    await Promise.all(loads);
  }
  await new Promise((r) => setTimeout(r, 500));
  const loaded = [...host.querySelectorAll('iframe')].filter((f) => f.contentDocument && f.contentDocument.readyState === 'complete' && f.contentDocument.querySelector('body')).length;
  host.remove();
  return { marks: window.__marks, loaded };
`;
