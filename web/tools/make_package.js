#!/usr/bin/env node
/*
 * make_package.js - lays out the npm package folder: the sources of web/npm
 * with the version filled in, the project's LICENSE, and lib/ with the two
 * modules and the converter.
 *
 *   node make_package.js --source web/ --core vorlaxe_core.js --tool vorlaxe_tool.js --version 2.5.0
 *                        --licence LICENSE --out DIR
 */
'use strict';
const fs = require('fs');
const path = require('path');

const options = {};
for (let i = 2; i < process.argv.length; i += 2)
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const out = options.out;
fs.rmSync(out, { recursive: true, force: true });
fs.cpSync(path.join(options.source, 'npm'), out, { recursive: true });
const template = path.join(out, 'package.json.in');
fs.writeFileSync(
  path.join(out, 'package.json'),
  fs.readFileSync(template, 'utf8').replace(/@VERSION@/g, options.version),
);
fs.rmSync(template);
fs.copyFileSync(options.licence, path.join(out, 'LICENSE'));
fs.mkdirSync(path.join(out, 'lib'));
for (const file of [options.core, options.tool, path.join(options.source, 'js', 'converter.js')])
  fs.copyFileSync(file, path.join(out, 'lib', path.basename(file)));
fs.chmodSync(path.join(out, 'bin', 'vorlaxe.js'), 0o755);
