#!/usr/bin/env node
'use strict';
/* The console tool on Node: same arguments, files, streams and exit status
   as the native vorlaxe.

   The conversion runs synchronously, so it runs on a worker thread: the
   main thread stays free for the signals that interrupt a run (Ctrl-C, a
   build system that gives up, a closed terminal). Like the native tool's
   handler, it removes the run's temporary file (or the output while it is
   written in place) and then ends by the same signal. The core hands the
   worker each change of that file's name, which the worker puts into
   memory both threads share, and the worker holds the main thread off
   while a file is being made and named. */
const fs = require('fs');
const { Worker, isMainThread, workerData } = require('worker_threads');

const SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];
/* The shared block: two words, then the name in UTF-8 (a name of the core's
   4096 bytes, each byte that is no UTF-8 widened to three). Word 0 is the
   hold: FREE, MAKING while the worker makes and names a file, ENDING once
   the main thread took it to end the process; word 1 the name's length
   (0: no file to remove). */
const FREE = 0,
  MAKING = 1,
  ENDING = 2;
const HEADER = 8,
  NAME_MAX = 3 * 4096;
/* How long a signal waits for a file being made: far longer than making
   it takes, far less than the half second an interrupted run may take. */
const HOLD_WAIT_MS = 200;

function outOfMemory() {
  /* The module could not be instantiated or died for want of memory: what
     the native tool says when an allocation fails. */
  try {
    fs.writeSync(2, "Can't allocate memory.\n");
  } catch (e) {
    /* no stderr */
  }
  /* A fatal end, which is status 2 under --strict. */
  const args = isMainThread ? process.argv.slice(2) : workerData.args;
  process.exit(args.includes('--strict') ? 2 : 1);
}

function runTool() {
  const control = new Int32Array(workerData.shared, 0, 2);
  const name = new Uint8Array(workerData.shared, HEADER);
  const createVorlaxeTool = require('../lib/vorlaxe_tool.js');
  createVorlaxeTool({
    arguments: workerData.args,
    thisProgram: 'vorlaxe',
    /* The tool writes its streams to the real descriptors itself; this is
       only the module's own chatter, e.g. about a failed instantiation. */
    print() {},
    printErr() {},
    onExit(status) {
      process.exitCode = status;
    },
    onAbort: outOfMemory,
    holdInterrupts(hold) {
      if (!hold) {
        Atomics.store(control, 0, FREE);
        Atomics.notify(control, 0);
        return;
      }
      /* The process is ending: no new file, wait for the end. */
      while (Atomics.compareExchange(control, 0, FREE, MAKING) !== FREE)
        Atomics.wait(control, 0, ENDING);
    },
    /* The name leaves before the next one is written, so the main thread
       never reads a name half written. */
    onActiveTemporary(path) {
      Atomics.store(control, 1, 0);
      if (path === null) return;
      const bytes = Buffer.from(path, 'utf8');
      name.set(bytes);
      Atomics.store(control, 1, bytes.length);
    },
  }).catch(outOfMemory);
}

function main() {
  const shared = new SharedArrayBuffer(HEADER + NAME_MAX);
  const control = new Int32Array(shared, 0, 2);
  const name = new Uint8Array(shared, HEADER);
  /* Removes the file the run holds, if any: after a signal, or after a
     worker that died without releasing it. */
  const removeHeldFile = () => {
    const length = Atomics.load(control, 1);
    if (!length) return;
    try {
      fs.unlinkSync(Buffer.from(name.subarray(0, length)));
    } catch (e) {
      /* gone already */
    }
  };
  const onSignal = (signal) => {
    const until = Date.now() + HOLD_WAIT_MS;
    while (Atomics.compareExchange(control, 0, FREE, ENDING) !== FREE && Date.now() < until)
      Atomics.wait(control, 0, MAKING, 10);
    removeHeldFile();
    /* Without a listener the signal has its default action again. */
    for (const s of SIGNALS) process.removeListener(s, onSignal);
    process.kill(process.pid, signal);
  };
  for (const s of SIGNALS) process.on(s, onSignal);

  let worker;
  try {
    /* The worker's own process.stdout and stderr stay unconnected: piping
       them here would make this process open its descriptors 1 and 2 as
       streams, which turns a pipe non-blocking (for everyone holding it),
       and the tool's writes would fail when a reader falls behind. */
    worker = new Worker(__filename, {
      workerData: { shared, args: process.argv.slice(2) },
      stdin: false,
      stdout: true,
      stderr: true,
      /* A thread's code range is 128 MB by default, reserved up front: too
         much under an address-space limit that the tool ran under before
         (its glue code needs little; the WebAssembly code lives apart). */
      resourceLimits: { codeRangeSizeMb: 16 },
    });
  } catch (error) {
    outOfMemory();
  }
  worker.on('error', () => {
    removeHeldFile();
    outOfMemory();
  });
  worker.on('exit', (status) => {
    removeHeldFile();
    process.exitCode = status;
  });
}

if (isMainThread) main();
else {
  try {
    runTool();
  } catch (error) {
    outOfMemory();
  }
}
