#!/usr/bin/env node
/*
 * build_page.js - writes the page as one self-contained HTML file: the
 * styles, the texts, the CRC presets from the module's catalogue, the
 * module's table of the letter options and its facts (its codes by name,
 * the check values' sizes), the page's modules (web/page/app/, joined in
 * PAGE_MODULES' order into one script), and the worker's source (the module
 * with its wasm inlined, converter.js, worker.js) as a string the page
 * turns into a blob: worker.
 * A page opened from file:// may not fetch its siblings; this one has none.
 *
 *   node build_page.js --core vorlaxe_core.js --source web/ --version 2.5.0 --out index.html
 */
'use strict';
const fs = require('fs');
const path = require('path');

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
/* The page's modules in the order they run: each uses only what those
   before it define while the page loads (functions any time after). */
const PAGE_MODULES = [
  'base.js',
  'state.js',
  'language.js',
  'worker_client.js',
  'files.js',
  'option_list.js',
  'options.js',
  'command.js',
  'convert.js',
  'facts.js',
  'result.js',
  'regions.js',
  'map.js',
  'hexview.js',
  'main.js',
];
const read = (file) => fs.readFileSync(file, 'utf8');
const source = (name) => read(path.join(options.source, name));

/* The presets of the check value: the module's own catalogue of CRCs by
   name (made from CRC list.txt by the build), each with the -k and -C
   arguments the page writes into its command line. */
async function crcPresets() {
  const createCore = require(path.resolve(options.core));
  const converter = require(path.join(path.resolve(options.source), 'js/converter.js'));
  const catalogue = await converter(createCore).crcCatalogue();
  if (!catalogue || !catalogue.length) throw new Error('the module has no CRC catalogue');
  const truth = (flag) => (flag ? 't' : 'f');
  return catalogue.map((c) => ({
    name: c.name,
    width: c.width,
    check: c.check,
    aliases: c.aliases,
    args: [
      '-k',
      { 8: '2', 16: '3', 32: '4' }[c.width],
      '-C',
      c.poly,
      c.init,
      truth(c.refin),
      truth(c.refout),
      c.xorout,
    ],
  }));
}

/* The module's facts the page's main thread needs without a worker's
   round trip: the codes by name (the explanations are keyed by them), the
   bytes each check method's value takes, and the output's default
   extension (a merge's command line names its output). */
async function coreFacts() {
  const createCore = require(path.resolve(options.core));
  const converter = require(path.join(path.resolve(options.source), 'js/converter.js'));
  const layout = await converter(createCore).layout();
  if (!layout) throw new Error('the module gives no layout');
  return {
    codes: layout.codes,
    checkValueSizes: layout.check_value_sizes,
    outputExtension: layout.output_extension,
  };
}

/* The module's table of the letter options (vorlaxe_web_option_table):
   each one's flag, its count of values and its usage lines, in the usage
   text's order; the page's option list is made from it. */
async function optionTable() {
  const M = await require(path.resolve(options.core))({ print() {}, printErr() {} });
  const at = M._vorlaxe_web_option_table() >>> 0;
  const table = JSON.parse(
    new TextDecoder().decode(M.HEAPU8.subarray(at, M.HEAPU8.indexOf(0, at))),
  );
  if (!table.length) throw new Error('the module has no option table');
  return table;
}

/* Text that is safe inside a <script> element. */
const scriptSafe = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

async function main() {
  const workerSource = [
    read(options.core),
    source('js/converter.js'),
    source('page/worker.js'),
  ].join('\n;\n');
  const scripts = [
    `const WORKER_SOURCE = ${scriptSafe(JSON.stringify(workerSource))};`,
    `const CRC_PRESETS = ${JSON.stringify(await crcPresets())};`,
    `const CORE_FACTS = ${JSON.stringify(await coreFacts())};`,
    `const OPTION_TABLE = ${scriptSafe(JSON.stringify(await optionTable()))};`,
    scriptSafe(source('page/texts.js')),
    scriptSafe(source('page/code_texts.js')),
    ...PAGE_MODULES.map((name) => scriptSafe(source(path.join('page/app', name)))),
  ].join('\n');

  const page = source('page/index.html')
    .replace('/*STYLE*/', () => source('page/style.css'))
    .replace('/*VERSION*/', () => options.version)
    .replace('/*SCRIPTS*/', () => scripts);
  fs.mkdirSync(path.dirname(options.out), { recursive: true });
  fs.writeFileSync(options.out, page);
}

main().catch((error) => {
  console.error(`build_page: ${error.message}`);
  process.exit(1);
});
