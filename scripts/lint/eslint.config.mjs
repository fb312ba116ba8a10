// ESLint for the interface: typescript-eslint's recommended rules, the hook
// rules of React and the
// layer boundaries of interface/state (see its README):
// - the domain library imports only the core's public modules (records, ids,
//   indexes, formatting, digest, patches, intents), never the store and its
//   internals, the platform, the wiring, the shell, React or the DOM;
// - the core imports no domain module and not the wiring;
// - the platform layer imports neither the core nor the domain.
// Run from the repository root: bash scripts/lint.sh
import tseslint from 'typescript-eslint';
import boundaries from 'eslint-plugin-boundaries';
import reactHooks from 'eslint-plugin-react-hooks';

const STATE = 'interface/state';
const CORE_PUBLIC = ['records', 'ids', 'indexes', 'format', 'digest', 'patches', 'intents'];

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
    settings: {
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.mjs', '.js'] } },
      'boundaries/include': ['interface/**/*'],
      'boundaries/elements': [
        { type: 'core-public', pattern: `${STATE}/core/{${CORE_PUBLIC.join(',')}}.ts`, mode: 'full' },
        { type: 'core', pattern: `${STATE}/core/**`, mode: 'full' },
        { type: 'platform', pattern: `${STATE}/platform/**`, mode: 'full' },
        { type: 'domain', pattern: `${STATE}/domain/**`, mode: 'full' },
        { type: 'wiring', pattern: `${STATE}/wire.ts`, mode: 'full' },
        { type: 'interface', pattern: 'interface/**', mode: 'full' },
      ],
    },
    rules: {
      'boundaries/element-types': [
        'error',
        {
          default: 'allow',
          rules: [
            {
              from: ['domain'],
              disallow: ['core', 'platform', 'wiring', 'interface'],
              message: 'The domain library imports only the core\'s public modules (' + CORE_PUBLIC.join(', ') + ') and other domain modules.',
            },
            { from: ['core', 'core-public'], disallow: ['domain', 'wiring'], message: 'The core imports no domain module.' },
            { from: ['platform'], disallow: ['core', 'core-public', 'domain', 'wiring'], message: 'The platform layer stands below the core and the domain.' },
          ],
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
    // Tests may set up trees through core internals (lazy sections, snapshots).
    files: [`${STATE}/domain/**/*.test.ts`],
    rules: {
      'boundaries/element-types': [
        'error',
        { default: 'allow', rules: [{ from: ['domain'], disallow: ['platform', 'wiring'], message: 'Domain tests do not reach the platform or the wiring.' }] },
      ],
    },
  },
);
