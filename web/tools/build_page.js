#!/usr/bin/env node
/*
 * build_page.js - writes the page as one self-contained HTML file: the
 * styles, the texts, the CRC presets made from CRC list.txt, the page's
 * script, and the worker's source (the module with its wasm inlined,
 * converter.js, worker.js) as a string the page turns into a blob: worker.
 * A page opened from file:// may not fetch its siblings; this one has none.
 *
 *   node build_page.js --core vorlaxe_core.js --source web/ --crc-list "CRC list.txt" --version 2.5.0 --out index.html
 */
'use strict';
const fs = require('fs');
const path = require('path');

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const read = (file) => fs.readFileSync(file, 'utf8');
const source = (name) => read(path.join(options.source, name));

/* Parameter sets: "NAME WIDTH POLY INIT REFIN REFOUT XOROUT CHECK ARGUMENTS..."
   (comments, blank lines and the "other name = name" lines are passed over). */
function crcPresets(text) {
  const presets = [];
  for (const line of text.split(/\r?\n/)) {
    if (/^\s*(#|$)/.test(line) || line.includes('=')) continue;
    const words = line.trim().split(/\s+/);
    const args = words.slice(8);
    if (words.length < 16 || args[0] !== '-k' || args[2] !== '-C')
      throw new Error(`CRC list: unexpected line: ${line}`);
    presets.push({ name: words[0], width: Number(words[1]), check: words[7], args });
  }
  if (!presets.length) throw new Error('CRC list: no parameter sets');
  return presets;
}

/* Text that is safe inside a <script> element. */
const scriptSafe = (text) => text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');

const workerSource = [read(options.core), source('js/converter.js'), source('page/worker.js')].join('\n;\n');
const scripts = [
  `const WORKER_SOURCE = ${scriptSafe(JSON.stringify(workerSource))};`,
  `const CRC_PRESETS = ${JSON.stringify(crcPresets(read(options['crc-list'])))};`,
  scriptSafe(source('page/texts.js')),
  scriptSafe(source('page/app.js')),
].join('\n');

const page = source('page/index.html')
  .replace('/*STYLE*/', () => source('page/style.css'))
  .replace('/*VERSION*/', () => options.version)
  .replace('/*SCRIPTS*/', () => scripts);
fs.mkdirSync(path.dirname(options.out), { recursive: true });
fs.writeFileSync(options.out, page);
