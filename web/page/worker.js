/*
 * worker.js - the page's conversions, off the page's thread. Runs after the
 * module (createVorlaxeCore) and converter.js in the same worker script.
 *
 * Messages in:  { id, kind: 'convert', hex, args }         the plain library call
 *               { id, kind: 'run', files: [{ name, bytes }], args }
 *                                                          the page's conversion
 * Messages out: { id, phase }                              progress
 *               { id, done: true, ... }                    the answer
 */
'use strict';

const converter = vorlaxeConverter(createVorlaxeCore);

/* The file's lines as the core counts them in the joined input (the file,
   and the LF the joining adds where it has none): a line ends at an LF or
   at a run of CRs with one LF after it, and a line longer than 1022
   characters comes in pieces of 1023 that count as lines. An editor counts
   each CR of a run as a line end and a long line as one line, so marks
   holds, as pairs [core line, editor line], every core line from which on
   the two counts differ by another amount. */
const PIECE_MAX = 1023;

function coreLines(bytes, endsWithLf) {
  const size = bytes.length + (endsWithLf ? 0 : 1);
  const byte = (i) => (i < bytes.length ? bytes[i] : 10);
  const next = (code, cached, from) => {
    if (cached >= from) return cached;
    const found = bytes.indexOf(code, from);
    if (found >= 0) return found;
    return code === 10 && !endsWithLf ? bytes.length : Infinity;
  };
  let lf = -1, cr = -1, at = 0, core = 0, editor = 1, delta = null;
  const marks = [];
  while (at < size) {
    lf = next(10, lf, at);
    cr = next(13, cr, at);
    const end = Math.min(lf, cr);
    core++;
    if (editor - core !== delta) {
      delta = editor - core;
      marks.push(core, editor);
    }
    if (end - at + 1 > PIECE_MAX) {
      at = Math.min(at + PIECE_MAX, size); /* a piece: the editor's line goes on */
    } else if (byte(end) === 13) {
      let k = end;
      while (k < size && byte(k) === 13) k++;
      editor += k - end;
      at = k < size && byte(k) === 10 ? k + 1 : k;
    } else {
      editor++;
      at = end + 1;
    }
  }
  return { lines: core, marks };
}

/* What the page needs to know of each file without reading its records:
   its lines (to name the file and its own line in the run's messages), and
   a glance at the record types at line starts for the warnings. */
function describeFile(bytes) {
  let firstKind = null, lastBase = null, has02 = false, has04 = false;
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
        if (type === 2) has02 = true; else has04 = true;
        const value = hex(at + 9, 4);
        if (value >= 0) lastBase = { type, address: type === 4 ? value * 0x10000 : value * 16 };
      }
    }
    at = end + 1;
  }
  const endsWithLf = bytes.length === 0 || bytes[bytes.length - 1] === 10;
  const { lines, marks } = coreLines(bytes, endsWithLf);
  return { lines, marks, endsWithLf, firstKind, lastBase, has02, has04 };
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
   what a concatenation of the files by hand would give. */
function concatenate(files) {
  if (files.length === 1 && files[0].info.endsWithLf) return files[0].bytes;
  let total = 0;
  for (const f of files) total += f.bytes.length + (f.info.endsWithLf ? 0 : 1);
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
    let firstLine = 1;
    for (const f of files) {
      f.info = describeFile(f.bytes);
      f.firstLine = firstLine;
      firstLine += f.info.lines;
    }
    const warnings = warningsOf(files);
    const input = concatenate(files);
    files.forEach((f) => { f.bytes = null; });
    self.postMessage({ id, phase: 'converting', size: input.length });
    const started = performance.now();
    const { result, map } = await converter.convertMapped(input, event.data.args);
    const milliseconds = performance.now() - started;
    const transfer = [map.ranges.buffer];
    if (result.image) transfer.push(result.image.buffer);
    self.postMessage({
      id, done: true, result, map, warnings, milliseconds,
      files: files.map((f) => ({ name: f.name, firstLine: f.firstLine, lines: f.info.lines,
        marks: f.info.marks })),
    }, transfer);
  } catch (error) {
    self.postMessage({ id, done: true, error: String(error && error.stack || error) });
  }
};
