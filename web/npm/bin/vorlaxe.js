#!/usr/bin/env node
'use strict';
/* The console tool on Node: same arguments, files, streams and exit status
   as the native vorlaxe. */
const createVorlaxeTool = require('../lib/vorlaxe_tool.js');

function outOfMemory() {
  /* The module could not be instantiated or died for want of memory: what
     the native tool says when an allocation fails. */
  try { require('fs').writeSync(2, "Can't allocate memory.\n"); } catch (e) { /* no stderr */ }
  process.exit(1);
}

try {
  createVorlaxeTool({
    arguments: process.argv.slice(2),
    thisProgram: 'vorlaxe',
    /* The tool writes its streams to the real descriptors itself; this is
       only the module's own chatter, e.g. about a failed instantiation. */
    print() {},
    printErr() {},
    onExit(status) { process.exitCode = status; },
    onAbort: outOfMemory,
  }).catch(outOfMemory);
} catch (error) {
  outOfMemory();
}
