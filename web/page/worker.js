/*
 * worker.js - the page's conversions, off the page's thread. Runs after the
 * module (createVorlaxeCore) and converter.js in the same worker script.
 *
 * Messages in:  { id, kind: 'convert', hex, args }         the plain library call
 *               { id, kind: 'run', files: [{ name, bytes }], args,
 *                 output: { name } or { input, extension } }
 *                                                          the page's conversion (a
 *                                                          merge for several files),
 *                                                          and the output's name
 * Messages out: { id, phase }                              progress
 *               { id, done: true, ... }                    the answer
 */
'use strict';

const converter = vorlaxeConverter(createVorlaxeCore);

/* The line an editor shows at each of the input offsets the run names in
   one file's bytes, counting each LF, CR LF and lone CR as one line end
   (the core counts its own lines, a long line's pieces among them). One
   sweep over the bytes, whatever the number of offsets. */
function editorLines(bytes, offsets) {
  const wanted = [...new Set(offsets.filter((n) => n >= 0))].sort((a, b) => a - b);
  const found = new Map();
  let line = 1,
    at = 0;
  for (const offset of wanted) {
    if (offset >= bytes.length) break;
    for (; at < offset; at++) {
      const c = bytes[at];
      if (c === 10 || (c === 13 && bytes[at + 1] !== 10)) line++;
    }
    found.set(offset, line);
  }
  return found;
}

/* Each diagnostic and range gets the file and editor line its offset lies
   at: where = { file, line }. A merge names each one's file (a diagnostic
   about none has no place); one file holds every offset. */
function locate(result, files) {
  const fileOf = (d) => (files.length > 1 ? d.file : d.offset >= 0 ? 0 : null);
  const items = result.diagnostics
    .map((d) => ({ item: d, file: fileOf(d), offset: d.offset }))
    .concat(result.map.ranges.map((r) => ({ item: r, file: r.file, offset: r.firstOffset })));
  files.forEach((f, i) => {
    const mine = items.filter((x) => x.file === i);
    const lines = editorLines(
      f.bytes,
      mine.map((x) => x.offset),
    );
    for (const x of mine)
      x.item.where = lines.has(x.offset) ? { file: i, line: lines.get(x.offset) } : null;
  });
  for (const x of items) if (x.item.where === undefined) x.item.where = null;
}

/* The page's conversion: one file as the tool converts it, several merged
   as its --merge does, each read as if it were alone. */
async function runFiles(data) {
  const files = data.files.map((f) => ({ name: f.name, bytes: new Uint8Array(f.bytes) }));
  const size = files.reduce((n, f) => n + f.bytes.length, 0);
  self.postMessage({ id: data.id, phase: 'converting', size });
  const started = performance.now();
  const input =
    files.length > 1 ? files.map((f) => ({ name: f.name, hex: f.bytes })) : files[0].bytes;
  const result = await converter.convert(input, data.args);
  const milliseconds = performance.now() - started;
  locate(result, files);
  /* The download's name: the one the merge's command line gives, or the
     console tool's for the one input. */
  const { name, input: outputFor, extension } = data.output;
  const outputName = name || (await converter.outputName(outputFor, extension));
  return { result, milliseconds, outputName, files: files.map((f) => ({ name: f.name })) };
}

self.onmessage = async (event) => {
  const { id, kind } = event.data;
  try {
    if (kind === 'convert') {
      const result = await converter.convert(event.data.hex, event.data.args);
      self.postMessage({ id, done: true, result }, result.image ? [result.image.buffer] : []);
      return;
    }
    const answer = await runFiles(event.data);
    const image = answer.result.image;
    self.postMessage({ id, done: true, ...answer }, image ? [image.buffer] : []);
  } catch (error) {
    self.postMessage({ id, done: true, error: String((error && error.stack) || error) });
  }
};
