// Request schemas, checked with Ajv stopping at the first error. A body that fails is looked at
// once more field by field, each field again stopping at its first error, so the French refusal
// can name every faulty field (up to three) while a hostile body — thousands of unknown keys, a
// list of 60 000 empty entries — costs no more than finding its first fault.
import { Ajv, type ErrorObject, type ValidateFunction } from 'ajv';
import type { SchemaIssue } from './validation';

const ajv = new Ajv({ removeAdditional: false, coerceTypes: false, useDefaults: true, allErrors: false, allowUnionTypes: true, strict: false });

/** A field's issues, at most this many; the refusal text names no more. */
const issuesKept = 3;

interface ObjectSchema {
  properties?: Record<string, object>;
  required?: string[];
  additionalProperties?: unknown;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** One fault found, in the form fastify passes on to the error handler. */
export interface RequestIssue extends SchemaIssue {
  schemaPath: string;
}

/** What fastify calls for one part of a request: true, or false with the issues in `errors`. */
export interface RequestValidator {
  (data: unknown): boolean;
  errors?: RequestIssue[] | null;
}

export function compileRequestValidator(schema: object): RequestValidator {
  const whole = ajv.compile(schema);
  const shape = schema as ObjectSchema;
  const fieldChecks = new Map<string, ValidateFunction>();
  const fieldCheck = (name: string): ValidateFunction => {
    let check = fieldChecks.get(name);
    if (!check) fieldChecks.set(name, (check = ajv.compile(shape.properties![name])));
    return check;
  };

  const issuesOf = (data: unknown, first: ErrorObject[]): RequestIssue[] => {
    if (!shape.properties || !isPlainObject(data)) return first;
    const issues: RequestIssue[] = [];
    for (const name of shape.required ?? []) {
      if (issues.length === issuesKept) return issues;
      if (!Object.hasOwn(data, name)) issues.push({ keyword: 'required', instancePath: '', schemaPath: '#/required', params: { missingProperty: name } });
    }
    if (shape.additionalProperties === false) {
      for (const key in data) {
        if (!Object.hasOwn(data, key) || Object.hasOwn(shape.properties, key)) continue;
        if (issues.length < issuesKept) issues.push({ keyword: 'additionalProperties', instancePath: '', schemaPath: '#/additionalProperties', params: {} });
        break;
      }
    }
    for (const name of Object.keys(shape.properties)) {
      if (issues.length === issuesKept) break;
      if (!Object.hasOwn(data, name)) continue;
      const check = fieldCheck(name);
      if (check(data[name])) continue;
      const error = check.errors![0];
      issues.push({ keyword: error.keyword, instancePath: `/${name}${error.instancePath}`, schemaPath: `#/properties/${name}${error.schemaPath.slice(1)}`, params: error.params });
    }
    return issues.length > 0 ? issues : first;
  };

  const validate: RequestValidator = (data: unknown): boolean => {
    if (whole(data)) {
      validate.errors = null;
      return true;
    }
    validate.errors = issuesOf(data, whole.errors ?? []);
    return false;
  };
  return validate;
}
