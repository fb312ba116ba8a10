import { build as bundle } from 'rolldown';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The entry's chunk, as the output names below call it.
const ENTRY_CHUNK = /(^|\/)assets\/index-[\w-]{8}\.js$/;

// The page's first frame is drawn by a classic script that runs right after the root element,
// before the entry module (interface/shell/firstFrame.ts): built here on its own and written into
// the page, since a file of its own is one more fetch before the first rendering. The desktop
// host's content policy admits it by its hash (host/tools/embed_assets.cpp).
// The interface font (Latin) and the wordmark's font: the frame's only texts.
const FIRST_FRAME_FONTS = ['inter-latin-wght-normal', 'krona-one-latin-400-normal'];

const TSCONFIG = fileURLToPath(new URL('./tsconfig.json', import.meta.url));
const FRAME_TABLES = fileURLToPath(new URL('./interface/shell/frameTables.ts', import.meta.url));

// The frame tables module with only the keys the first frame asks for, in every language.
async function pickedFrameTables(): Promise<string> {
  const out = await bundle({ input: FRAME_TABLES, platform: 'node', tsconfig: TSCONFIG, write: false, output: { format: 'esm' } });
  const url = `data:text/javascript;base64,${Buffer.from(out.output[0].code).toString('base64')}`;
  const { FRAME_TEXT_KEYS: keys, FRAME_TABLES: tables } = (await import(url)) as {
    FRAME_TEXT_KEYS: readonly string[];
    FRAME_TABLES: Record<string, Record<string, unknown>[]>;
  };
  const picked = Object.fromEntries(
    Object.entries(tables).map(([lang, list]) => {
      const texts: Record<string, string> = {};
      for (const key of keys) {
        const text = list.map((table) => table[key]).find((value) => typeof value === 'string');
        if (typeof text !== 'string') throw new Error(`first frame: no ${lang} text for ${key}`);
        texts[key] = text;
      }
      return [lang, [texts]];
    }),
  );
  return `export const FRAME_TEXT_KEYS = ${JSON.stringify(keys)};\nexport const FRAME_TABLES = ${JSON.stringify(picked)};\n`;
}

function firstFrameScript(target: string): Plugin {
  let code = '';
  return {
    name: 'drovanta-first-frame',
    apply: 'build',
    async buildStart() {
      const tables = await pickedFrameTables();
      const out = await bundle({
        input: fileURLToPath(new URL('./interface/shell/firstFrame.ts', import.meta.url)),
        platform: 'browser',
        tsconfig: TSCONFIG,
        plugins: [{ name: 'drovanta-frame-tables', load: (id) => (id === FRAME_TABLES ? tables : null) }],
        transform: { jsx: 'react-jsx', define: { __DROVANTA_TARGET__: JSON.stringify(target), 'process.env.NODE_ENV': '"production"' } },
        write: false,
        output: { format: 'iife', minify: true },
      });
      code = out.output[0].code.trim();
      if (/<\/script/i.test(code)) throw new Error('first frame: the script cannot be written into the page');
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        const root = '<div id="root"></div>';
        if (!html.includes(root)) throw new Error('first frame: the page has no empty root element');
        // The fonts of the frame's words, fetched with the page: a text laid out before its web
        // font is in looks its fallback up through the whole font list, which held the first
        // frame back by 60 to 200 ms.
        const names = Object.keys(ctx.bundle ?? {});
        const fonts = FIRST_FRAME_FONTS.map((font) => {
          const name = names.find((n) => n.startsWith(`assets/${font}-`) && n.endsWith('.woff2'));
          if (!name) throw new Error(`first frame: no font file ${font}`);
          return `    <link rel="preload" href="/${name}" as="font" type="font/woff2" crossorigin>\n`;
        });
        return html
          .replace('    <title>', `${fonts.join('')}    <title>`)
          .replace(root, `${root}\n    <script>${code}</script>`);
      },
    },
  };
}

// Two builds of the same interface: "desktop" is embedded into the executable
// and served under a strict content-security policy; "web" runs in a plain
// browser on browser storage and demo data.
export default defineConfig(({ mode }) => {
  // "gallery" builds only the kit gallery, a test page for the browser tests.
  if (mode === 'gallery') {
    return {
      root: fileURLToPath(new URL('./interface/kit/gallery', import.meta.url)),
      publicDir: false,
      base: './',
      plugins: [react()],
      define: { __DROVANTA_TARGET__: JSON.stringify('web') },
      build: {
        outDir: fileURLToPath(new URL('./dist-gallery', import.meta.url)),
        emptyOutDir: true,
        target: 'es2022',
        assetsInlineLimit: 0,
      },
    };
  }
  const target = mode === 'web' ? 'web' : 'desktop';
  return {
    root: fileURLToPath(new URL('./interface', import.meta.url)),
    publicDir: 'public',
    base: '/',
    plugins: [react(), firstFrameScript(target)],
    define: {
      __DROVANTA_TARGET__: JSON.stringify(target),
    },
    // The .msg reader's code-page decoder, without Node's Buffer.
    resolve: { alias: { 'iconv-lite': fileURLToPath(new URL('./interface/files/preview/ansiDecode.ts', import.meta.url)) } },
    build: {
      outDir: fileURLToPath(new URL(target === 'web' ? './dist-web' : './dist-desktop', import.meta.url)),
      emptyOutDir: true,
      target: 'es2022',
      assetsDir: 'assets',
      // The policy allows scripts from 'self' plus the hashes of the embedded
      // files only; the preload polyfill would need an inline script.
      modulePreload: {
        polyfill: false,
        // The entry module is in the page already (its script tag); announcing it again to a
        // lazily loaded module fetched and parsed it a second time.
        resolveDependencies: (_file, deps) => deps.filter((dep) => !ENTRY_CHUNK.test(dep)),
      },
      // Inlined assets would become data: URLs inside scripts and styles; keep
      // every asset a file of its own so the asset table lists it.
      assetsInlineLimit: 0,
      cssCodeSplit: true,
      sourcemap: false,
      rolldownOptions: {
        output: {
          entryFileNames: 'assets/[name]-[hash:8].js',
          chunkFileNames: 'assets/[name]-[hash:8].js',
          assetFileNames: 'assets/[name]-[hash:8][extname]',
        },
      },
    },
    server: { host: '127.0.0.1' },
  };
});
