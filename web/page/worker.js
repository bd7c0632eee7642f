/*
 * worker.js - the page's conversions, off the page's thread. Runs after the
 * module (createVorlaxeCore) and converter.js in the same worker script.
 *
 * Messages in:  { id, kind: 'convert', hex, args }         the plain library call
 *               { id, kind: 'run', files: [{ name, bytes }], args,
 *                 output: { input, extension } }           the page's conversion,
 *                                                          and the output's name
 * Messages out: { id, phase }                              progress
 *               { id, done: true, ... }                    the answer
 */
'use strict';

const converter = vorlaxeConverter(createVorlaxeCore);

/* Where the input offsets the run names lie: the file (index into files,
   whose start offsets in the joined input are starts) and the line an editor
   shows there, which counts each LF, CR LF and lone CR as one line end. One
   sweep over the input, whatever the number of offsets. */
function locateOffsets(input, starts, offsets) {
  const wanted = [...new Set(offsets.filter((n) => n >= 0))].sort((a, b) => a - b);
  const found = new Map();
  let file = -1,
    line = 1,
    at = 0;
  for (const offset of wanted) {
    if (offset >= input.length) break;
    while (file + 1 < starts.length && starts[file + 1] <= offset) {
      file++;
      at = starts[file];
      line = 1;
    }
    for (; at < offset; at++) {
      const c = input[at];
      if (c === 10 || (c === 13 && input[at + 1] !== 10)) line++;
    }
    found.set(offset, { file, line });
  }
  return found;
}

/* What the page needs to know of each file without reading its records: a
   glance at the record types at line starts for the warnings. */
function describeFile(bytes) {
  let firstKind = null,
    lastBase = null,
    has02 = false,
    has04 = false;
  const hex = (at, n) => {
    let v = 0;
    for (let i = 0; i < n; i++) {
      const c = bytes[at + i] | 0x20;
      const d = c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x61 && c <= 0x66 ? c - 0x57 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  for (let at = 0; at < bytes.length;) {
    let end = bytes.indexOf(10, at);
    if (end < 0) end = bytes.length;
    if (bytes[at] === 0x3a && end - at >= 11) {
      const type = hex(at + 7, 2);
      if (type === 0 && firstKind === null) firstKind = 'data';
      if (type === 2 || type === 4) {
        if (firstKind === null) firstKind = 'base';
        if (type === 2) has02 = true;
        else has04 = true;
        const value = hex(at + 9, 4);
        if (value >= 0) lastBase = { type, address: type === 4 ? value * 0x10000 : value * 16 };
      }
    }
    at = end + 1;
  }
  const endsWithLf = bytes.length === 0 || bytes[bytes.length - 1] === 10;
  return { endsWithLf, firstKind, lastBase, has02, has04 };
}

function warningsOf(files) {
  const warnings = [];
  let base = null; /* the base an earlier file left, with that file's name */
  for (const f of files) {
    if (base && base.address !== 0 && f.info.firstKind === 'data')
      warnings.push({ kind: 'base', file: f.name, from: base.file, address: base.address });
    if (f.info.lastBase) base = { address: f.info.lastBase.address, file: f.name };
  }
  const with02 = files.filter((f) => f.info.has02).map((f) => f.name);
  const with04 = files.filter((f) => f.info.has04).map((f) => f.name);
  if (with02.length && with04.length)
    warnings.push({ kind: 'mix', files: [...new Set([...with02, ...with04])] });
  return warnings;
}

/* The files one after the other, a line break after a file that lacks one:
   what a concatenation of the files by hand would give. Notes where each
   file starts in it. */
function concatenate(files) {
  let total = 0;
  for (const f of files) {
    f.start = total;
    total += f.bytes.length + (f.info.endsWithLf ? 0 : 1);
  }
  if (files.length === 1 && files[0].info.endsWithLf) return files[0].bytes;
  const all = new Uint8Array(total);
  let at = 0;
  for (const f of files) {
    all.set(f.bytes, at);
    at += f.bytes.length;
    if (!f.info.endsWithLf) all[at++] = 10;
  }
  return all;
}

self.onmessage = async (event) => {
  const { id, kind } = event.data;
  try {
    if (kind === 'convert') {
      const result = await converter.convert(event.data.hex, event.data.args);
      self.postMessage({ id, done: true, result }, result.image ? [result.image.buffer] : []);
      return;
    }
    const files = event.data.files.map((f) => ({ name: f.name, bytes: new Uint8Array(f.bytes) }));
    self.postMessage({ id, phase: 'scanning' });
    for (const f of files) f.info = describeFile(f.bytes);
    const warnings = warningsOf(files);
    const input = concatenate(files);
    files.forEach((f) => {
      f.bytes = null;
    });
    const starts = files.map((f) => f.start);
    self.postMessage({ id, phase: 'converting', size: input.length });
    const started = performance.now();
    const result = await converter.convert(input, event.data.args, { fileStarts: starts.slice(1) });
    const milliseconds = performance.now() - started;
    /* Each diagnostic and range gets the file and editor line its offset
       lies at: where = { file, line }. */
    const offsets = result.diagnostics
      .map((d) => d.offset)
      .concat(result.map.ranges.map((r) => r.firstOffset));
    const located = locateOffsets(input, starts, offsets);
    for (const d of result.diagnostics) d.where = located.get(d.offset) || null;
    for (const r of result.map.ranges) r.where = located.get(r.firstOffset) || null;
    /* The download's name: the console tool's for the input the page's
       command line names. */
    const { input: outputFor, extension } = event.data.output;
    const outputName = await converter.outputName(outputFor, extension);
    self.postMessage(
      {
        id,
        done: true,
        result,
        warnings,
        milliseconds,
        outputName,
        files: files.map((f) => ({ name: f.name, start: f.start })),
      },
      result.image ? [result.image.buffer] : [],
    );
  } catch (error) {
    self.postMessage({ id, done: true, error: String((error && error.stack) || error) });
  }
};
