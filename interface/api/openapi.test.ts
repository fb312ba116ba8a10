// The API description checked by two independent OpenAPI validators.
import { beforeAll, describe, expect, it } from 'vitest';
import SwaggerParser from '@apidevtools/swagger-parser';
import { validate } from '@readme/openapi-parser';
import { setLanguage } from '../shell/lang';
import { registerKitMessages } from '../kit/messages';
import { registerApiMessages } from './messages';
import { OPERATIONS } from './operations';
import { buildOpenApi } from './rest';

beforeAll(async () => {
  registerKitMessages();
  registerApiMessages();
  await setLanguage('en');
});

const operationIds = (doc: { paths: Record<string, Record<string, { operationId: string }>> }) =>
  Object.values(doc.paths).flatMap((item) => Object.values(item).map((op) => op.operationId));

describe('the OpenAPI document', () => {
  it.each(['en', 'de'] as const)('is valid 3.1 in %s for both validators, with the operations in catalog order', async (lang) => {
    await setLanguage(lang);
    try {
      const doc = buildOpenApi('0.1.21', 4811);
      const readme = await validate(structuredClone(doc) as never);
      const errors = 'errors' in readme ? readme.errors : [];
      expect(errors, JSON.stringify(errors)).toEqual([]);
      expect(readme.valid).toBe(true);
      await expect(SwaggerParser.validate(structuredClone(doc) as never)).resolves.toBeTruthy();
      const ids = operationIds(doc as never);
      expect(ids.slice(0, 2)).toEqual(['health', 'pair']);
      expect(ids.length).toBe(157);
      // Paths come in the order of their first entry; within a path, methods in catalog order.
      const order = new Map(OPERATIONS.map((o, i) => [o.name, i]));
      const byPath = [...new Set(OPERATIONS.map((o) => o.path))].flatMap((p) => OPERATIONS.filter((o) => o.path === p).map((o) => o.name));
      expect(ids.slice(2)).toEqual(byPath);
      expect(order.size).toBe(155);
      expect((doc.servers as { url: string }[])[0].url).toBe('http://127.0.0.1:4811/api/v1');
    } finally {
      await setLanguage('en');
    }
  });
});
