// Code highlighting for the text viewer: the language from the file's extension (or the
// text's first character), and the highlighter with only that language, loaded on first use.
// It runs in the preview worker, so a large source file never holds up the page.

/** Longer texts are shown as they are: highlighting them would take seconds. */
export const HIGHLIGHT_MAX = 400_000;

type LanguageModule = { default: import('highlight.js').LanguageFn };

const LANGUAGES: Record<string, () => Promise<LanguageModule>> = {
  json: () => import('highlight.js/lib/languages/json'),
  xml: () => import('highlight.js/lib/languages/xml'),
  yaml: () => import('highlight.js/lib/languages/yaml'),
  ini: () => import('highlight.js/lib/languages/ini'),
  properties: () => import('highlight.js/lib/languages/properties'),
  bash: () => import('highlight.js/lib/languages/bash'),
  css: () => import('highlight.js/lib/languages/css'),
  scss: () => import('highlight.js/lib/languages/scss'),
  less: () => import('highlight.js/lib/languages/less'),
  javascript: () => import('highlight.js/lib/languages/javascript'),
  typescript: () => import('highlight.js/lib/languages/typescript'),
  python: () => import('highlight.js/lib/languages/python'),
  ruby: () => import('highlight.js/lib/languages/ruby'),
  php: () => import('highlight.js/lib/languages/php'),
  java: () => import('highlight.js/lib/languages/java'),
  kotlin: () => import('highlight.js/lib/languages/kotlin'),
  csharp: () => import('highlight.js/lib/languages/csharp'),
  c: () => import('highlight.js/lib/languages/c'),
  cpp: () => import('highlight.js/lib/languages/cpp'),
  rust: () => import('highlight.js/lib/languages/rust'),
  go: () => import('highlight.js/lib/languages/go'),
  swift: () => import('highlight.js/lib/languages/swift'),
  powershell: () => import('highlight.js/lib/languages/powershell'),
  dos: () => import('highlight.js/lib/languages/dos'),
  sql: () => import('highlight.js/lib/languages/sql'),
  r: () => import('highlight.js/lib/languages/r'),
  lua: () => import('highlight.js/lib/languages/lua'),
  perl: () => import('highlight.js/lib/languages/perl'),
  vbnet: () => import('highlight.js/lib/languages/vbnet'),
  vbscript: () => import('highlight.js/lib/languages/vbscript'),
  latex: () => import('highlight.js/lib/languages/latex'),
  lisp: () => import('highlight.js/lib/languages/lisp'),
  dockerfile: () => import('highlight.js/lib/languages/dockerfile'),
  makefile: () => import('highlight.js/lib/languages/makefile'),
  // Only for a Markdown file's source view; no extension leads here.
  markdown: () => import('highlight.js/lib/languages/markdown'),
};

const BY_EXTENSION: Record<string, string> = {};
for (const [language, exts] of Object.entries({
  json: 'json jsonc json5 geojson',
  xml: 'xml xsd xsl xslt html htm svg gml kml gpx landxml jxl',
  yaml: 'yml yaml',
  ini: 'toml ini cfg conf reg',
  properties: 'properties',
  bash: 'env sh bash zsh',
  css: 'css',
  scss: 'scss',
  less: 'less',
  javascript: 'js mjs cjs jsx',
  typescript: 'ts tsx',
  python: 'py',
  ruby: 'rb',
  php: 'php',
  java: 'java',
  kotlin: 'kt',
  csharp: 'cs',
  c: 'c h',
  cpp: 'cpp hpp',
  rust: 'rs',
  go: 'go',
  swift: 'swift',
  powershell: 'ps1 psm1',
  dos: 'bat cmd',
  sql: 'sql',
  r: 'r',
  lua: 'lua',
  perl: 'pl',
  vbnet: 'vb',
  vbscript: 'vbs',
  latex: 'tex',
  lisp: 'lsp',
  dockerfile: 'dockerfile',
  makefile: 'makefile',
  plain: 'scr',
})) {
  for (const ext of exts.split(' ')) BY_EXTENSION[ext] = language;
}

/**
 * The language a text is highlighted in, or null when it is shown as it is: plain text, an
 * unknown kind, or a text too long. `ext` is the file's extension in lower case (a name without a
 * dot counts as its own extension, so "Makefile" is a makefile).
 */
export function codeLanguage(text: string, ext: string): string | null {
  if (text.length > HIGHLIGHT_MAX) return null;
  const byName = BY_EXTENSION[ext];
  if (byName) return byName === 'plain' ? null : byName;
  const first = /\S/.exec(text)?.[0];
  if (first === '{' || first === '[') return 'json';
  if (first === '<') return 'xml';
  return null;
}

let core: Promise<import('highlight.js').HLJSApi> | null = null;
const registered = new Map<string, Promise<void>>();

/**
 * The text as highlighted HTML (every character of the text escaped, only the highlighter's
 * span elements added). Broken code is highlighted as far as it goes, never refused.
 */
export async function highlightHtml(text: string, language: string): Promise<string> {
  const load = LANGUAGES[language];
  if (!load) throw new Error(`no highlighting for ${language}`);
  core ??= import('highlight.js/lib/core').then((m) => m.default);
  const hljs = await core;
  let ready = registered.get(language);
  if (!ready) {
    ready = load().then((m) => hljs.registerLanguage(language, m.default));
    registered.set(language, ready);
  }
  await ready;
  return hljs.highlight(text, { language, ignoreIllegals: true }).value;
}
