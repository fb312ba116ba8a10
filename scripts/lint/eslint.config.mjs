// ESLint for the interface: typescript-eslint's recommended rules, the hook
// rules of React and the layers of the interface (interface/README.md).
//
// The interface's layers, bottom to top; an import may go to its own layer or
// a lower one, never up (dynamic imports count too):
// - state: the state tree, the store and the domain library (inside it: the
//   domain imports only the core's public modules; the core no domain module
//   and not the wiring; the platform neither the core nor the domain);
//   messages: the message tables;
// - shell: the services every view uses (language, log, page facts,
//   preferences, routes and navigation, back stack, boot, notices); the
//   kit's widgets use them, so the kit stands just above them;
// - kit: the shared widgets and the helpers views share; content: the demo
//   data and presets;
// - frame (layout/): panes, tabs, palette, drawer, dialog and toast hosts, drag
//   and drop engine; it knows the areas only through what they register;
// - areas (every other folder: files, projects, mail, session, …): an
//   area reaches the frame only through its public entry (layout/frame.ts) and
//   never imports another area;
// - entry: the page's start (shell/main.tsx, shell/start.tsx) and the boot
//   frame it paints before the frame's module is loaded: the one place that
//   knows every area and wires them in.
// scripts/lint/cycles.mjs checks that no modules import each other in a circle.
// Run from the repository root: bash scripts/lint.sh
import tseslint from 'typescript-eslint';
import boundaries from 'eslint-plugin-boundaries';
import reactHooks from 'eslint-plugin-react-hooks';

import { readdirSync } from 'node:fs';

const STATE = 'interface/state';
const CORE_PUBLIC = ['records', 'ids', 'indexes', 'format', 'digest', 'patches', 'intents'];

// The entry: the page's start and the boot frame, which draws the frame's own
// parts (window buttons, pane widths, brand) before the frame's module loads.
const ENTRY = ['main.tsx', 'start.tsx', 'paintEntry.ts', 'paintFrame.ts', 'firstFrame.ts', 'frameTree.tsx', 'frameTables.ts', 'frameTexts.ts', 'frameText.ts', 'bootFrame.tsx', 'webPlatform.ts', 'storePage.ts'];
const LOWER = ['state', 'messages', 'shell', 'kit', 'content', 'frame'];
// Every other folder of the interface is an area, also one made tomorrow.
const AREAS = readdirSync(new URL('../../interface', import.meta.url), { withFileTypes: true })
  .filter((e) => e.isDirectory() && !['state', 'messages', 'shell', 'kit', 'content', 'layout', 'e2e', 'public'].includes(e.name))
  .map((e) => e.name);

const ELEMENTS = [
  { type: 'core-public', pattern: `${STATE}/core/{${CORE_PUBLIC.join(',')}}.ts`, mode: 'full' },
  { type: 'core', pattern: `${STATE}/core/**`, mode: 'full' },
  { type: 'platform', pattern: `${STATE}/platform/**`, mode: 'full' },
  { type: 'domain', pattern: `${STATE}/domain/**`, mode: 'full' },
  { type: 'wiring', pattern: `${STATE}/wire.ts`, mode: 'full' },
  { type: 'state', pattern: `${STATE}/**`, mode: 'full' },
  { type: 'messages', pattern: 'interface/messages/**', mode: 'full' },
  { type: 'entry', pattern: `interface/shell/{${ENTRY.join(',')}}`, mode: 'full' },
  { type: 'shell', pattern: 'interface/shell/**', mode: 'full' },
  { type: 'kit', pattern: 'interface/kit/**', mode: 'full' },
  { type: 'content', pattern: 'interface/content/**', mode: 'full' },
  { type: 'frame-public', pattern: 'interface/layout/frame.ts', mode: 'full' },
  { type: 'frame', pattern: 'interface/layout/**', mode: 'full' },
  ...AREAS.map((area) => ({ type: `area-${area}`, pattern: `interface/${area}/**`, mode: 'full' })),
  { type: 'interface', pattern: 'interface/**', mode: 'full' },
];

const STATE_TYPES = ['core-public', 'core', 'platform', 'domain', 'wiring', 'state'];
const AREA_TYPES = AREAS.map((area) => `area-${area}`);
const up = (layer) => {
  const above = LOWER.slice(LOWER.indexOf(layer) + 1).flatMap((l) => (l === 'frame' ? ['frame', 'frame-public'] : [l]));
  return [...above, ...AREA_TYPES, 'entry'];
};

// The layer rules; the state's inner rules come first in `stateRules`.
function layerRules(stateRules) {
  return [
    ...stateRules,
    { from: STATE_TYPES, disallow: ['messages', ...up('messages'), 'interface'], message: 'The state layer imports nothing of the interface above it.' },
    { from: ['messages'], disallow: [...STATE_TYPES, ...up('messages'), 'interface'], message: 'The message tables import nothing.' },
    { from: ['shell'], disallow: up('shell'), message: 'The shell\'s services stand below the kit, the frame and the areas; only the entry wires those in.' },
    { from: ['kit'], disallow: up('kit').filter((l) => l !== 'content'), message: 'The kit stands below the frame and the areas.' },
    { from: ['content'], disallow: up('content').filter((l) => l !== 'kit'), message: 'The demo data stands below the frame and the areas.' },
    { from: ['frame', 'frame-public'], disallow: [...AREA_TYPES, 'entry'], message: 'The frame knows the areas only through what they register (layout/registry.ts).' },
    ...AREA_TYPES.map((area) => ({
      from: [area],
      disallow: ['frame', 'entry', ...AREA_TYPES.filter((other) => other !== area)],
      message: 'An area reaches the frame only through layout/frame.ts and shares with other areas only through the kit or the state.',
    })),
  ];
}

const DOMAIN_RULES = [
  {
    from: ['domain'],
    disallow: ['core', 'platform', 'wiring', 'state'],
    message: 'The domain library imports only the core\'s public modules (' + CORE_PUBLIC.join(', ') + ') and other domain modules.',
  },
  { from: ['core', 'core-public'], disallow: ['domain', 'wiring'], message: 'The core imports no domain module.' },
  { from: ['platform'], disallow: ['core', 'core-public', 'domain', 'wiring'], message: 'The platform layer stands below the core and the domain.' },
];

const SETTINGS = {
  'import/resolver': { node: { extensions: ['.ts', '.tsx', '.mjs', '.js'] } },
  'boundaries/include': ['interface/**/*'],
  'boundaries/elements': ELEMENTS,
  'boundaries/dependency-nodes': ['import', 'export', 'dynamic-import'],
};

const DOM_GLOBALS = ['window', 'document', 'localStorage', 'sessionStorage', 'location', 'navigator', 'indexedDB', 'history', 'HTMLElement', 'Element', 'Node'].map((name) => ({
  name,
  message: 'The domain library runs without a page: no DOM.',
}));

export default tseslint.config(
  { ignores: ['**/node_modules/**', 'dist-*/**', 'build*/**', 'tools/**', 'scripts/lint/**', 'test-results/**'] },
  {
    files: ['interface/**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommended],
    plugins: { boundaries, 'react-hooks': reactHooks },
    settings: SETTINGS,
    rules: {
      'boundaries/element-types': [
        'error',
        {
          default: 'allow',
          rules: layerRules(DOMAIN_RULES),
        },
      ],
      // The two classic hook rules (the React Compiler's rules of the plugin's newer presets are not used here).
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      // The code base's own conventions: `_name` for deliberately unused values.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
  {
    files: [`${STATE}/domain/**/*.ts`],
    ignores: [`${STATE}/domain/**/*.test.ts`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: [
            { name: 'react', message: 'The domain library runs without React.' },
            { name: 'react-dom', message: 'The domain library runs without React.' },
          ],
          patterns: [{ group: ['react/*', 'react-dom/*'], message: 'The domain library runs without React.' }],
        },
      ],
      'no-restricted-globals': ['error', ...DOM_GLOBALS],
    },
  },
  {
    // Tests, benchmarks, the kit's gallery and the test set-up put a page
    // together from several layers (a view with the frame's hosts, every
    // message table); they keep only the state layer's inner rules.
    files: ['interface/**/*.test.{ts,tsx}', 'interface/**/testing/**', 'interface/**/bench/**', 'interface/kit/gallery/**'],
    plugins: { boundaries },
    settings: SETTINGS,
    rules: {
      'boundaries/element-types': ['error', { default: 'allow', rules: DOMAIN_RULES }],
    },
  },
  {
    // Tests may set up trees through core internals (lazy sections, snapshots).
    files: [`${STATE}/domain/**/*.test.ts`],
    plugins: { boundaries },
    settings: SETTINGS,
    rules: {
      'boundaries/element-types': [
        'error',
        { default: 'allow', rules: [{ from: ['domain'], disallow: ['platform', 'wiring'], message: 'Domain tests do not reach the platform or the wiring.' }] },
      ],
    },
  },
);
