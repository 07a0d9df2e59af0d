#!/usr/bin/env node
// The second half of the import check: a client layer may read the records of the layers above
// it (their `state.ts`, imported for reading), but never write them. Such a write is not an
// import dependency-cruiser can see, so this walks the syntax trees of the client's modules
// (tests excluded) with the TypeScript compiler and fails on any assignment, increment,
// `delete`, `Object.assign` or mutating collection call (`push`, `clear`, `set`, ...) whose
// target is reached from a record of a higher layer. The layer that owns a record changes it,
// and hands lower layers an operation (a reset, a hook) when they need it changed.
//   node scripts/check-record-writes.mjs [client folder]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

/** Bottom to top. */
const LAYERS = ['core', 'system', 'hud', 'surface', 'interior', 'admin', 'app'];
/** The modules that hold each layer's shared records, relative to the client folder. */
const RECORD_MODULES = /^(core|hud|surface|interior|admin)\/state\.ts$|^system\/(context|view)\.ts$/;
const MUTATORS = new Set(['push', 'pop', 'shift', 'unshift', 'splice', 'sort', 'reverse', 'fill', 'clear', 'set', 'add', 'delete']);

const here = path.dirname(fileURLToPath(import.meta.url));
const clientDir = path.resolve(process.argv[2] ?? path.join(here, '..', 'client'));

function layerOf(rel) {
  const i = LAYERS.indexOf(rel.split('/')[0]);
  return i < 0 ? null : i;
}

function sourceFiles(dir, out = []) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules' && entry.name !== 'test') sourceFiles(full, out);
    } else if (entry.name.endsWith('.ts') && !entry.name.endsWith('.d.ts')) {
      out.push(full);
    }
  }
  return out;
}

/** Local names bound to values imported from a higher layer's record module, with that layer. */
function higherRecordImports(sf, rel, ownLayer) {
  const names = new Map();
  for (const stmt of sf.statements) {
    if (!ts.isImportDeclaration(stmt) || !ts.isStringLiteral(stmt.moduleSpecifier)) continue;
    const spec = stmt.moduleSpecifier.text;
    if (!spec.startsWith('.')) continue;
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(rel), spec)) + '.ts';
    if (!RECORD_MODULES.test(target)) continue;
    const targetLayer = layerOf(target);
    if (targetLayer === null || targetLayer <= ownLayer) continue;
    const bindings = stmt.importClause?.namedBindings;
    if (stmt.importClause?.isTypeOnly || !bindings) continue;
    if (ts.isNamespaceImport(bindings)) names.set(bindings.name.text, { module: target, layer: targetLayer, namespace: true });
    else for (const el of bindings.elements) if (!el.isTypeOnly) names.set(el.name.text, { module: target, layer: targetLayer });
  }
  return names;
}

/** The imported record a written expression is reached from, if any (`R.a.b`, `R['a']`, `ns.R.a`). */
function recordRoot(expr, names) {
  let node = expr;
  let depth = 0;
  const wrapper = (n) => ts.isParenthesizedExpression(n) || ts.isNonNullExpression(n) || ts.isAsExpression(n) || ts.isTypeAssertionExpression(n) || ts.isSatisfiesExpression(n);
  while (ts.isPropertyAccessExpression(node) || ts.isElementAccessExpression(node) || wrapper(node)) {
    if (!wrapper(node)) depth += 1;
    node = node.expression;
  }
  if (!ts.isIdentifier(node)) return null;
  const found = names.get(node.text);
  if (!found) return null;
  // Writing `R.x` changes the record; rebinding the local name itself is a compile error anyway.
  const needed = found.namespace ? 2 : 1;
  return depth >= needed ? found : null;
}

const ASSIGNMENTS = new Set([
  ts.SyntaxKind.EqualsToken,
  ts.SyntaxKind.PlusEqualsToken,
  ts.SyntaxKind.MinusEqualsToken,
  ts.SyntaxKind.AsteriskEqualsToken,
  ts.SyntaxKind.SlashEqualsToken,
  ts.SyntaxKind.BarBarEqualsToken,
  ts.SyntaxKind.AmpersandAmpersandEqualsToken,
  ts.SyntaxKind.QuestionQuestionEqualsToken,
]);

/** Every write into a higher layer's record in one module: `{ line, text, module }`. */
export function recordWrites(source, rel) {
  const ownLayer = layerOf(rel);
  if (ownLayer === null) return [];
  const sf = ts.createSourceFile(rel, source, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const names = higherRecordImports(sf, rel, ownLayer);
  if (names.size === 0) return [];
  const found = [];
  const report = (node, target) => {
    const { line } = sf.getLineAndCharacterOfPosition(node.getStart(sf));
    found.push({ line: line + 1, text: node.getText(sf).split('\n')[0], module: target.module });
  };
  const visit = (node) => {
    let target = null;
    if (ts.isBinaryExpression(node) && ASSIGNMENTS.has(node.operatorToken.kind)) {
      target = recordRoot(node.left, names);
    } else if ((ts.isPrefixUnaryExpression(node) || ts.isPostfixUnaryExpression(node)) &&
      (node.operator === ts.SyntaxKind.PlusPlusToken || node.operator === ts.SyntaxKind.MinusMinusToken)) {
      target = recordRoot(node.operand, names);
    } else if (ts.isDeleteExpression(node)) {
      target = recordRoot(node.expression, names);
    } else if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression)) {
      const callee = node.expression;
      if (MUTATORS.has(callee.name.text)) {
        target = recordRoot(callee.expression, names);
        // `R.list.push(x)` reaches the record through `R.list`; `R.push` alone would be a method of the module
        if (target && !ts.isPropertyAccessExpression(callee.expression) && !ts.isElementAccessExpression(callee.expression)) target = null;
      } else if (ts.isIdentifier(callee.expression) && callee.expression.text === 'Object' && callee.name.text === 'assign' && node.arguments[0]) {
        const first = node.arguments[0];
        target = ts.isIdentifier(first) ? names.get(first.text) ?? null : recordRoot(first, names);
      }
    }
    if (target) report(node, target);
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return found;
}

function main() {
  const problems = [];
  for (const file of sourceFiles(clientDir)) {
    const rel = path.relative(clientDir, file).split(path.sep).join('/');
    for (const w of recordWrites(fs.readFileSync(file, 'utf8'), rel)) problems.push(`client/${rel}:${w.line}: writes ${w.module}: ${w.text}`);
  }
  if (problems.length > 0) {
    console.error('A lower layer writes the record of a layer above it (call an operation of that layer instead):');
    for (const p of problems) console.error('  ' + p);
    process.exit(1);
  }
  console.log('record writes: every layer writes only its own records and those below it');
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
