import { defineConfig } from 'vitest/config';

export default defineConfig({
  define: {
    __DROVANTA_TARGET__: JSON.stringify('web'),
  },
  test: {
    environment: 'node',
    passWithNoTests: true,
    include: ['interface/**/*.test.ts', 'interface/**/*.test.tsx'],
    exclude: ['interface/e2e/**', 'node_modules/**'],
  },
});
