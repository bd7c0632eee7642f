/*
 * facts.js - what a run knows, from the worker's typed answer: the
 * image's addresses, the stored value, the map's segments with their files,
 * and the messages as lines with the file and line each concerns.
 */
'use strict';

/* The facts of a run that the result and the map show, from its typed
   result (result.map and result.diagnostics, each with where = { file,
   line } that the worker found from its input offset): the image's base
   address, its first and last data address, the stored value, whether it
   was refused or fatal, the map as segments (each with its file), an
   overlap between merged files, and its messages as lines with their
   files' lines. */
function factsOf(answer) {
  const { result, files } = answer;
  const stored = result.stored && {
    address: result.stored.address,
    width: result.stored.width,
    value: result.stored.value
      .toString(16)
      .toUpperCase()
      .padStart(result.stored.width / 4, '0'),
  };
  const first = (severity) => result.diagnostics.find((d) => d.severity === severity);
  const firstLine = (d) => (d ? d.text.trim().split('\n')[0] : '');
  return {
    status: result.status,
    image: result.image,
    base: result.image ? result.baseAddress : null,
    lowest: result.hasData ? result.lowestAddress : null,
    highest: result.hasData ? result.highestAddress : null,
    stored,
    storedText: stored ? [storedWords(stored)] : [],
    usage: result.usageRefusal,
    firstError: firstLine(first('error')),
    fatalText: result.usageRefusal ? 'usage' : firstLine(first('fatal')),
    segments: segmentsOf(result.map.ranges, files),
    overlapBetween: overlapBetweenFiles(result, files),
    truncated: result.map.truncated,
    errorLines: diagnosticLines(result.diagnostics, files),
    errorsLeftOut: result.diagnosticTotal - result.diagnostics.length,
    outLines: lineEntries(result.stdout),
  };
}

const storedWords = (stored) => `Addr ${hex8(stored.address)} set to ${stored.value}`;

/* The map's ranges as segments, each with its file and the file of the
   data it wrote over: its own where the run names the earlier records (a
   merge names none in another file). */
function segmentsOf(ranges, files) {
  return ranges.map((r) => ({
    kind: r.kind,
    first: r.first,
    last: r.last,
    line: r.line,
    file: r.where ? r.where.file : -1,
    source: sourceAt(r.where, files),
    earlierFile: r.earlier ? r.file : -1,
  }));
}

/* An overlap between two of the merged files: the first pair message
   about one (its later writer's file, at an address the overlap spans),
   else the first pair message; null when the files do not overlap. */
function overlapBetweenFiles(result, files) {
  if (files.length < 2) return null;
  const between = result.map.ranges.filter((r) => r.kind === 'overlap' && !r.earlier);
  if (!between.length) return null;
  const pairs = result.diagnostics.filter((d) => d.name === 'VORLAXE_W_OVERLAP_PAIR');
  const about = (d) =>
    between.some((r) => r.file === d.file && d.address >= r.first && d.address <= r.last);
  const d = pairs.find(about) || pairs[0];
  return d ? d.text.trim() : '';
}

/* Each line of each diagnostic: its first line with the file and line it
   concerns, its last with its code's name (for what the code means). */
function diagnosticLines(diagnostics, files) {
  const lines = [];
  for (const d of diagnostics) {
    const source = sourceAt(d.where, files);
    const texts = d.text.replace(/\n$/, '').split('\n');
    texts.forEach((text, i) =>
      lines.push({
        text,
        source: i === 0 ? source : null,
        code: i === texts.length - 1 ? d.name : null,
      }),
    );
  }
  return lines;
}

function lineEntries(text) {
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => ({ text: line, source: null }));
}

const fileName = (i) => (i >= 0 && state.answer ? state.answer.files[i].name : null);

/* Where a diagnostic or range lies: the file, and the line an editor shows
   there, as the worker found them from its input offset. */
function sourceAt(where, files) {
  return where && files[where.file]
    ? format(t().fileLine, files[where.file].name, where.line)
    : null;
}

const SHOWN_TEXT_MAX = 1 << 20;

/* Lines for reading: repeats of a line (with the same source) counted, the
   file and its own line after each, and where the page's language has one,
   what its code means under it ({ text, meaning }). The full text stays in
   state.answer. */
function readable(entries, linesLeftOut) {
  const out = [];
  let shown = 0;
  for (let i = 0; i < entries.length && shown < SHOWN_TEXT_MAX;) {
    const same = (e) =>
      e.text === entries[i].text && e.source === entries[i].source && e.code === entries[i].code;
    let j = i + 1;
    while (j < entries.length && same(entries[j])) j++;
    let text = entries[i].text;
    if (entries[i].source) text += `  [${entries[i].source}]`;
    if (j - i > 1) text += format(t().repeated, j - i);
    shown += text.length;
    out.push({ text, meaning: codeText(entries[i].code) });
    i = j;
  }
  if (linesLeftOut) out.push({ text: `… (+${linesLeftOut.toLocaleString()})`, meaning: null });
  return out;
}

/* The lines into a <pre>: each as its text, a meaning as a line of its own
   under it (the tool's exact text stays a line by itself). */
function fillLines(pre, lines) {
  lines.forEach((line, i) => {
    pre.append((i ? '\n' : '') + line.text);
    if (line.meaning)
      pre.append('\n', el('span', { className: 'meaning', textContent: `  ↳ ${line.meaning}` }));
  });
  return pre;
}
