// The input schemas of the operations: a small part of JSON Schema, built by a
// few constructors, checked by `validateInput`, filled from query strings by
// `queryToInput` and published by `exportSchema`. Descriptions are message keys
// read in the current language every time, so a language switch shows at once.
import { t } from '../shell/lang';

export type SchemaType = 'string' | 'integer' | 'number' | 'boolean' | 'array' | 'object';

interface Base {
  type: SchemaType;
  /** The description in the current language. */
  readonly description: string;
  nullable?: boolean;
}
export interface StringSchema extends Base {
  type: 'string';
  enum?: readonly string[];
  format?: 'date' | 'date-time' | 'email';
  minLength?: number;
  maxLength?: number;
}
export interface NumberSchema extends Base {
  type: 'integer' | 'number';
  minimum?: number;
  maximum?: number;
}
export interface BooleanSchema extends Base {
  type: 'boolean';
}
export interface ArraySchema extends Base {
  type: 'array';
  items: InputSchema;
  maxItems?: number;
}
export interface ObjectSchema extends Base {
  type: 'object';
  properties: Record<string, InputSchema>;
  required?: readonly string[];
  additionalProperties?: boolean;
}
export type InputSchema = StringSchema | NumberSchema | BooleanSchema | ArraySchema | ObjectSchema;

/** A description: a message key (looked up each time) or a function giving the text. */
export type Described = string | (() => string);

type Extra<S> = Omit<S, 'type' | 'description'>;

function node<S extends Base>(type: S['type'], described: Described, extra: object): S {
  const out = { type, ...extra } as S;
  Object.defineProperty(out, 'description', {
    enumerable: true,
    get: () => (typeof described === 'function' ? described() : t(described)),
  });
  return out;
}

export const str = (d: Described, extra: Extra<StringSchema> = {}): StringSchema => node<StringSchema>('string', d, extra);
export const int = (d: Described, extra: Extra<NumberSchema> = {}): NumberSchema => node<NumberSchema>('integer', d, extra);
export const num = (d: Described, extra: Extra<NumberSchema> = {}): NumberSchema => node<NumberSchema>('number', d, extra);
export const bool = (d: Described, extra: Extra<BooleanSchema> = {}): BooleanSchema => node<BooleanSchema>('boolean', d, extra);
export const arr = (d: Described, items: InputSchema, extra: Omit<Extra<ArraySchema>, 'items'> = {}): ArraySchema =>
  node<ArraySchema>('array', d, { items, ...extra });
export const obj = (
  d: Described,
  properties: Record<string, InputSchema>,
  extra: Omit<Extra<ObjectSchema>, 'properties'> = {},
): ObjectSchema => node<ObjectSchema>('object', d, { properties, additionalProperties: false, ...extra });

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) && (Object.getPrototypeOf(v) === Object.prototype || Object.getPrototypeOf(v) === null);

const DATE = /^\d{4}-\d{2}-\d{2}$/;

/** The problems of a value against a schema, in walking order; empty when it is valid. */
export function validateInput(schema: InputSchema, value: unknown): string[] {
  const problems: string[] = [];
  walk(schema, value, '', problems);
  return problems;
}

function walk(schema: InputSchema, value: unknown, path: string, out: string[]): void {
  if (value === undefined) return;
  const at = path || t('api.input');
  switch (schema.type) {
    case 'object': {
      if (!isPlainObject(value)) {
        out.push(t('api.expectedAnObject', { at }));
        return;
      }
      const prefix = path ? `${path}.` : '';
      for (const key of schema.required ?? []) if (value[key] === undefined) out.push(t('api.missing', { value: prefix, key }));
      for (const [key, v] of Object.entries(value)) {
        const prop = Object.prototype.hasOwnProperty.call(schema.properties, key) ? schema.properties[key] : undefined;
        if (!prop) {
          if (schema.additionalProperties === false) out.push(t('api.unknownField', { value: prefix, key }));
          continue;
        }
        if (v === null) {
          if (!prop.nullable) out.push(t('api.canTBeNull', { value: prefix, key }));
          continue;
        }
        walk(prop, v, prefix + key, out);
      }
      return;
    }
    case 'array': {
      if (!Array.isArray(value)) out.push(t('api.expectedAList', { at }));
      else if (schema.maxItems !== undefined && value.length > schema.maxItems) out.push(t('api.atMostItems', { at, maxItems: schema.maxItems }));
      else value.forEach((item, i) => walk(schema.items, item, `${path}[${i}]`, out));
      return;
    }
    case 'string': {
      const problem = stringProblem(schema, value, at);
      if (problem) out.push(problem);
      return;
    }
    case 'integer':
    case 'number': {
      if (typeof value !== 'number' || !Number.isFinite(value) || (schema.type === 'integer' && !Number.isInteger(value)))
        out.push(t('api.expectedANumber', { at }));
      else if (schema.minimum !== undefined && value < schema.minimum) out.push(t('api.atLeast', { at, minimum: schema.minimum }));
      else if (schema.maximum !== undefined && value > schema.maximum) out.push(t('api.atMost', { at, maximum: schema.maximum }));
      return;
    }
    case 'boolean':
      if (value !== true && value !== false) out.push(t('api.expectedTrueFalse', { at }));
      return;
  }
}

function stringProblem(schema: StringSchema, value: unknown, at: string): string | null {
  if (typeof value !== 'string') return t('api.expectedText', { at });
  if (schema.enum && !schema.enum.includes(value)) return t('api.oneOf', { at, join: schema.enum.join(', ') });
  if (schema.format === 'date' && !DATE.test(value)) return t('api.expectedADateYyyymmdd', { at });
  if (schema.format === 'date-time' && Number.isNaN(Date.parse(value))) return t('api.expectedAPointInTime', { at });
  if (schema.minLength !== undefined && value.trim().length < schema.minLength) return t('api.canTBeEmpty', { at });
  if (schema.maxLength !== undefined && value.length > schema.maxLength) return t('api.atMostCharacters', { at, maxLength: schema.maxLength });
  return null;
}

/** Query parameters as the input they stand for (GET and DELETE, and query parameters of the other methods). */
export function queryToInput(schema: ObjectSchema, query: URLSearchParams | Iterable<[string, string]>): Record<string, unknown> {
  const values = new Map<string, string[]>();
  for (const [key, value] of query) {
    const list = values.get(key);
    if (list) list.push(value);
    else values.set(key, [value]);
  }
  const out: Record<string, unknown> = {};
  for (const [key, list] of values) {
    const last = list[list.length - 1];
    const prop = Object.prototype.hasOwnProperty.call(schema.properties, key) ? schema.properties[key] : undefined;
    if (!prop) {
      out[key] = last;
      continue;
    }
    switch (prop.type) {
      case 'integer':
      case 'number': {
        if (last.trim() === '') break;
        const n = Number(last);
        out[key] = Number.isNaN(n) ? last : n;
        break;
      }
      case 'boolean':
        if (last === '' || last === 'true' || last === '1') out[key] = true;
        else if (last === 'false' || last === '0') out[key] = false;
        else out[key] = last;
        break;
      case 'array':
        out[key] = list.flatMap((v) => v.split(',')).map((v) => v.trim()).filter((v) => v !== '');
        break;
      default:
        out[key] = last;
    }
  }
  return out;
}

/** The schema as published: nullable plain nodes get the type pair, objects and arrays keep their flag. */
export function exportSchema(schema: InputSchema): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(schema)) {
    if (key === 'properties') {
      const props: Record<string, unknown> = {};
      for (const [name, prop] of Object.entries(value as Record<string, InputSchema>)) props[name] = exportSchema(prop);
      out.properties = props;
    } else if (key === 'items') out.items = exportSchema(value as InputSchema);
    else if (key === 'enum' || key === 'required') out[key] = [...(value as string[])];
    else out[key] = value;
  }
  if (schema.nullable && schema.type !== 'object' && schema.type !== 'array') {
    out.type = [schema.type, 'null'];
    delete out.nullable;
  }
  return out;
}
