'use strict';
/* The conversion core as a library call: see README.md and index.d.ts. */
const createVorlaxeCore = require('./lib/vorlaxe_core.js');
const vorlaxeConverter = require('./lib/converter.js');

const converter = vorlaxeConverter(createVorlaxeCore);

module.exports = {
  convert: converter.convert,
  crcCatalogue: converter.crcCatalogue,
  version: converter.version,
};
