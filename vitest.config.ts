import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: {
    __DROVANTA_TARGET__: JSON.stringify('web'),
  },
  test: {
    environment: 'node',
    passWithNoTests: true,
    // The machines are shared: a property test or a DOM test can take several
    // times its quiet duration while the other test files run beside it.
    testTimeout: 20000,
    include: ['interface/**/*.test.ts', 'interface/**/*.test.tsx'],
    exclude: ['interface/e2e/**', 'node_modules/**'],
  },
});
