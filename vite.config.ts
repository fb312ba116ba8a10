import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The modules the start loads before its first frame (the App, the state's wiring and store,
// the desktop session), by source path. Their chunks are announced in the page's head, so that
// they are fetched and parsed while the entry module runs and the host answers its first
// questions, instead of one after the other when the start reaches them.
const FIRST_FRAME_MODULES = ['/interface/shell/App.tsx', '/interface/state/wire.ts', '/interface/state/core/store.ts', '/interface/session/session.ts'];

function preloadFirstFrame(): Plugin {
  return {
    name: 'drovanta-preload-first-frame',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return [];
        const chunks = Object.values(bundle).filter((c) => c.type === 'chunk');
        const entry = chunks.find((c) => c.isEntry);
        // What the entry already loads is requested by the page itself.
        const loaded = new Set<string>();
        const walk = (name: string, into: Set<string>) => {
          if (into.has(name)) return;
          into.add(name);
          const c = bundle[name];
          if (c?.type === 'chunk') for (const i of c.imports) walk(i, into);
        };
        if (entry) walk(entry.fileName, loaded);
        const wanted = new Set<string>();
        for (const c of chunks) {
          // A module that several chunks share lies in a chunk without a facade of its own.
          const ids = (c.moduleIds ?? [c.facadeModuleId ?? '']).map((id) => id.replaceAll('\\', '/'));
          if (ids.some((id) => FIRST_FRAME_MODULES.some((m) => id.endsWith(m)))) walk(c.fileName, wanted);
        }
        return [...wanted]
          .filter((name) => !loaded.has(name))
          .map((name) => ({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${name}` }, injectTo: 'head' as const }));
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
    plugins: [react(), preloadFirstFrame()],
    define: {
      __DROVANTA_TARGET__: JSON.stringify(target),
    },
    build: {
      outDir: fileURLToPath(new URL(target === 'web' ? './dist-web' : './dist-desktop', import.meta.url)),
      emptyOutDir: true,
      target: 'es2022',
      assetsDir: 'assets',
      // The policy allows scripts from 'self' plus the hashes of the embedded
      // files only; the preload polyfill would need an inline script.
      modulePreload: { polyfill: false },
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
