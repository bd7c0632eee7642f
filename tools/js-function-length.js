#!/usr/bin/env node
/*
 * js-function-length.js - checks that no function of the JavaScript of web/
 * is longer than 60 lines, counted from its first line (the name of a
 * declaration or method, or the parameters of an arrow) to its closing
 * brace, as tools/function-length.sh counts the C++ of core/. It reads each
 * file with acorn (from the npm registry into the build folder, as
 * tools/test.sh installs it), so strings, template literals, regular
 * expressions and comments never count as braces.
 *
 *   node tools/js-function-length.js            every .js and .mjs file of web/
 *   node tools/js-function-length.js FILE...    just these
 *
 * Exit status 0 when every function keeps the limit, 1 otherwise, 2
 * without the parser.
 */
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const LIMIT = 60;
const root = path.resolve(__dirname, '..');
const tools = process.env.VORLAXE_TEST_TOOLS || path.join(root, 'build-wasm/test-tools/node_modules');

let acorn;
try {
  acorn = require(path.resolve(root, tools, 'acorn'));
} catch (error) {
  console.error(`js-function-length: acorn is not installed in ${tools} (see tools/test.sh)`);
  process.exit(2);
}

function sources() {
  if (process.argv.length > 2) return process.argv.slice(2);
  const listed = execFileSync(
    'git',
    ['ls-files', '--cached', '--others', '--exclude-standard', '--', 'web'],
    { cwd: root, encoding: 'utf8' },
  );
  return listed.split('\n').filter((f) => /\.(js|mjs)$/.test(f));
}

const FUNCTIONS = new Set(['FunctionDeclaration', 'FunctionExpression', 'ArrowFunctionExpression']);

/* Every function of a tree with its first line: a method's or property's
   from its key, so that a method counts from its name as in C++. */
function functionsOf(node, found, startOf) {
  if (!node || typeof node.type !== 'string') return;
  if (FUNCTIONS.has(node.type)) found.push({ node, start: startOf || node.loc.start.line });
  for (const [key, value] of Object.entries(node)) {
    if (key === 'loc') continue;
    const children = Array.isArray(value) ? value : [value];
    for (const child of children) {
      if (!child || typeof child.type !== 'string') continue;
      const keyed = (node.type === 'MethodDefinition' || node.type === 'Property') && key === 'value';
      functionsOf(child, found, keyed ? node.loc.start.line : undefined);
    }
  }
}

function nameOf(node) {
  if (node.id) return node.id.name;
  return `(anonymous ${node.type === 'ArrowFunctionExpression' ? 'arrow' : 'function'})`;
}

let count = 0;
let long = 0;
for (const file of sources()) {
  const text = fs.readFileSync(path.resolve(root, file), 'utf8');
  const tree = acorn.parse(text, {
    ecmaVersion: 'latest',
    sourceType: file.endsWith('.mjs') ? 'module' : 'script',
    allowHashBang: true,
    locations: true,
  });
  const found = [];
  functionsOf(tree, found);
  for (const { node, start } of found) {
    count++;
    const lines = node.loc.end.line - start + 1;
    if (lines > LIMIT) {
      console.log(`js-function-length: ${file}:${start} has ${lines} lines (at most ${LIMIT}): ${nameOf(node)}`);
      long++;
    }
  }
}
if (long) process.exit(1);
console.log(`js-function-length: ${count} functions of web/, none over ${LIMIT} lines`);
