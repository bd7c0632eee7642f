/*
 * app.js - the page: files, options, the conversion in a worker, and the
 * result with its memory map and hex view. Runs after texts.js; the build
 * puts the worker's whole source (module, converter.js, worker.js) into
 * WORKER_SOURCE and the CRC presets of CRC list.txt into CRC_PRESETS.
 */
'use strict';

const $ = (id) => document.getElementById(id);
const hex8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');

/* ------------------------------------------------------------------------
 * Language
 * ---------------------------------------------------------------------- */

let language = (navigator.languages || [navigator.language || 'en'])
  .some((l) => /^zh/i.test(l)) ? 'zh' : 'en';
try { language = localStorage.getItem('vorlaxe.language') || language; } catch (e) { /* file:// may refuse */ }
const t = () => TEXTS[language];

function applyLanguage() {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  document.title = t().title;
  $('language').value = language;
  for (const el of document.querySelectorAll('[data-t]')) el.textContent = t()[el.dataset.t];
  buildOptions();
  renderFiles();
  renderResult();
}

/* ------------------------------------------------------------------------
 * The worker
 * ---------------------------------------------------------------------- */

const worker = new Worker(URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' })));
const pending = new Map();
let nextRequest = 1;
worker.onmessage = (event) => {
  const request = pending.get(event.data.id);
  if (!request) return;
  if (!event.data.done) { request.onPhase(event.data); return; }
  pending.delete(event.data.id);
  if (event.data.error) request.reject(new Error(event.data.error));
  else request.resolve(event.data);
};
worker.onerror = (event) => {
  for (const request of pending.values()) request.reject(new Error(event.message || 'worker failed'));
  pending.clear();
};

function ask(message, transfer, onPhase) {
  return new Promise((resolve, reject) => {
    const id = nextRequest++;
    pending.set(id, { resolve, reject, onPhase: onPhase || (() => {}) });
    worker.postMessage({ ...message, id }, transfer || []);
  });
}

/* The npm package's call: resolves to { status, image, stdout, stderr }. */
async function convert(bytes, args) {
  if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
  if (!(bytes instanceof Uint8Array)) throw new TypeError('convert: the HEX input must be a Uint8Array');
  const copy = bytes.slice(); /* the caller keeps its bytes */
  const answer = await ask({ kind: 'convert', hex: copy, args: args || [] }, [copy.buffer]);
  return answer.result;
}

/* ------------------------------------------------------------------------
 * Files
 * ---------------------------------------------------------------------- */

const state = {
  files: [],        /* { name, file } in the order of the input */
  runs: 0,
  busy: false,
  phase: null,      /* while converting: 'reading', 'converting' (in the worker), 'preparing' */
  answer: null,     /* the latest conversion: result, map, files, warnings */
  drawn: [],        /* the map's segments as drawn: { kind, first, last, ... } */
  image: null,      /* { start, bytes, data: merged data intervals } */
  downloadName: null,
  timing: {},
};

function setFiles(list, append) {
  const added = Array.from(list).map((file) => ({ name: file.name, file }));
  state.files = append ? state.files.concat(added) : added;
  state.timing = { filesAt: performance.now() };
  renderFiles();
  renderCommand();
}

function renderFiles() {
  const ol = $('file-list');
  ol.textContent = '';
  state.files.forEach((f, i) => {
    const li = document.createElement('li');
    li.textContent = `${f.name} (${f.file.size.toLocaleString()} ${t().bytes})`;
    const button = (label, action, disabled) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.disabled = disabled;
      b.onclick = () => { action(); renderFiles(); renderCommand(); };
      li.appendChild(b);
    };
    const swap = (a, b) => { [state.files[a], state.files[b]] = [state.files[b], state.files[a]]; };
    button(t().moveUp, () => swap(i, i - 1), i === 0);
    button(t().moveDown, () => swap(i, i + 1), i === state.files.length - 1);
    button(t().remove, () => state.files.splice(i, 1), false);
    ol.appendChild(li);
  });
}

$('file').addEventListener('change', (event) => setFiles(event.target.files, false));
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) setFiles(event.dataTransfer.files, true);
});

/* A file's bytes, reporting progress as they come. */
async function readFile(file, onBytes) {
  const bytes = new Uint8Array(file.size);
  if (!file.stream) {
    bytes.set(new Uint8Array(await file.arrayBuffer()));
    onBytes(file.size);
    return bytes;
  }
  const reader = file.stream().getReader();
  let at = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    bytes.set(value, at);
    at += value.length;
    onBytes(value.length);
  }
  return at === bytes.length ? bytes : bytes.subarray(0, at);
}

/* ------------------------------------------------------------------------
 * Options
 * ---------------------------------------------------------------------- */

const METHODS = [
  ['0', 'Checksum 8-bit'], ['1', 'Checksum 16-bit (16-bit words)'], ['2', 'CRC8'],
  ['3', 'CRC16'], ['4', 'CRC32'], ['5', 'Checksum 16-bit (bytes)'],
];

/* Grouped as one thinks about an image; also the order of the command line
   (-k must come before -C). */
const OPTION_GROUPS = [
  ['groupRange', [
    { flag: '-s', values: ['address'] }, { flag: '-l', values: ['length'] },
    { flag: '-m', values: ['size'] }, { flag: '-p', values: ['FF'] },
    { flag: '-t', values: ['address'] }, { flag: '-T', values: ['address'] },
  ]],
  ['groupAddressing', [{ flag: '-a' }, { flag: '-w' }]],
  ['groupChecks', [
    { flag: '-c' }, { flag: '-k', kind: 'method' },
    { flag: '-C', kind: 'crc', values: ['poly', 'init', 'refin t/f', 'refout t/f', 'xorout'] },
    { flag: '-r', values: ['start', 'end'] }, { flag: '-f', values: ['address'] },
    { flag: '-F', values: ['address', 'value'] }, { flag: '-E', kind: 'endian' },
  ]],
  ['groupOutput', [{ flag: '-e', values: ['bin'] }, { flag: '-v' }]],
];
const optionId = (flag, i) => 'opt' + flag + (i === undefined ? '' : '-' + i);

function buildOptions() {
  const form = $('options');
  const saved = state.files && form.childElementCount ? optionArguments() : null;
  form.textContent = '';
  for (const [group, options] of OPTION_GROUPS) {
    const fieldset = document.createElement('fieldset');
    fieldset.innerHTML = `<legend>${t()[group]}</legend>`;
    for (const option of options) {
      const row = document.createElement('div');
      row.className = 'opt';
      const left = document.createElement('label');
      left.className = 'values';
      const flag = document.createElement('code');
      flag.textContent = option.flag + ' ';
      left.appendChild(flag);
      if (option.kind === 'method' || option.kind === 'endian') {
        const select = document.createElement('select');
        select.id = optionId(option.flag);
        const choices = option.kind === 'method'
          ? [['', t().none], ...METHODS.map(([v, name]) => [v, `${v}: ${name}`])]
          : [['', t().defaultValue], ['0', t().little], ['1', t().big]];
        for (const [value, label] of choices) select.add(new Option(label, value));
        left.appendChild(select);
      } else if (!option.values) {
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.id = optionId(option.flag);
        left.appendChild(box);
      } else {
        if (option.kind === 'crc') {
          const preset = document.createElement('select');
          preset.id = 'crc-preset';
          preset.title = t().crcPreset;
          preset.add(new Option(t().crcCustom, ''));
          for (const p of CRC_PRESETS) preset.add(new Option(p.name, p.args.join(' ')));
          preset.onchange = () => applyPreset(preset.value);
          left.appendChild(preset);
          left.appendChild(document.createElement('br'));
        }
        option.values.forEach((placeholder, i) => {
          const input = document.createElement('input');
          input.type = 'text';
          input.spellcheck = false;
          input.id = optionId(option.flag, option.values.length > 1 ? i : undefined);
          input.placeholder = placeholder;
          if (option.kind === 'crc') input.style.width = '5.5em';
          left.appendChild(input);
        });
      }
      const help = document.createElement('span');
      help.className = 'help';
      help.textContent = t()['h_' + option.flag.slice(1)];
      if (option.kind === 'method') {
        const more = document.createElement('button');
        more.type = 'button';
        more.textContent = t().helpMethods;
        more.style.marginLeft = '8px';
        more.onclick = showMethods;
        help.appendChild(more);
        const list = document.createElement('pre');
        list.id = 'method-list';
        list.hidden = true;
        help.appendChild(list);
      }
      row.append(left, help);
      fieldset.appendChild(row);
    }
    form.appendChild(fieldset);
  }
  if (saved) setOptionArguments(saved);
}

function applyPreset(args) {
  if (!args) return;
  const words = args.split(' ');
  $(optionId('-k')).value = words[1];
  for (let i = 0; i < 5; i++) $(optionId('-C', i)).value = words[3 + i];
  renderCommand();
}

async function showMethods() {
  const list = $('method-list');
  if (!list.hidden) { list.hidden = true; return; }
  const result = await convert(new Uint8Array(0), ['-d']);
  list.textContent = result.stderr.trim();
  list.hidden = false;
}

/* The options as the console tool's arguments, in the order of the form. */
function optionArguments() {
  const args = [];
  for (const [, options] of OPTION_GROUPS) {
    for (const option of options) {
      if (!option.values && !option.kind) {
        if ($(optionId(option.flag)).checked) args.push(option.flag);
      } else if (option.kind === 'method' || option.kind === 'endian') {
        const value = $(optionId(option.flag)).value;
        if (value !== '') args.push(option.flag, value);
      } else {
        const n = option.values.length;
        const values = option.values.map((_, i) => $(optionId(option.flag, n > 1 ? i : undefined)).value.trim());
        if (values.some((v) => v !== '')) args.push(option.flag, ...values);
      }
    }
  }
  return args;
}

function setOptionArguments(args) {
  for (const [, options] of OPTION_GROUPS) {
    for (const option of options) {
      const at = args.indexOf(option.flag);
      if (!option.values && !option.kind) { $(optionId(option.flag)).checked = at >= 0; continue; }
      if (option.kind === 'method' || option.kind === 'endian') { $(optionId(option.flag)).value = at >= 0 ? args[at + 1] : ''; continue; }
      const n = option.values.length;
      option.values.forEach((_, i) => { $(optionId(option.flag, n > 1 ? i : undefined)).value = at >= 0 ? args[at + 1 + i] || '' : ''; });
    }
  }
  renderCommand();
}

const quote = (word) => /^[A-Za-z0-9_.,:\/+=-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;

function renderCommand() {
  const args = ['-b', ...optionArguments()].map(quote).join(' ');
  const names = state.files.map((f) => quote(f.name));
  let command;
  if (names.length > 1) command = `cat ${names.join(' ')} > merged.hex && vorlaxe ${args} merged.hex`;
  else command = `vorlaxe ${args} ${names[0] || 'app.hex'}`;
  $('command').textContent = command;
}

$('options').addEventListener('input', renderCommand);
$('options').addEventListener('change', renderCommand);
$('copy-command').addEventListener('click', async () => {
  const text = $('command').textContent;
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) { /* no clipboard on file:// in some browsers: select it instead */
    const range = document.createRange();
    range.selectNodeContents($('command'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.execCommand('copy');
  }
  $('copy-command').textContent = t().copied;
  setTimeout(() => { $('copy-command').textContent = t().copy; }, 1200);
});

/* ------------------------------------------------------------------------
 * Convert
 * ---------------------------------------------------------------------- */

let progressTimer = null;
function showProgress(text, fraction) {
  $('progress').hidden = false;
  $('progress-text').textContent = text;
  const bar = $('progress-bar');
  if (fraction === undefined) bar.removeAttribute('value');
  else bar.value = fraction;
}

async function runConversion() {
  if (state.busy) return;
  if (!state.files.length) {
    state.runs++;
    state.answer = null;
    renderResult();
    setStatus(`${format(t().run, state.runs)}: ${t().noFile.trim()}`, 'fail');
    return;
  }
  state.busy = true;
  $('convert').disabled = true;
  const started = performance.now();
  let phase = t().reading, fraction = 0;
  state.phase = 'reading';
  const tick = () => showProgress(`${phase} ${t().elapsed} ${((performance.now() - started) / 1000).toFixed(1)} s`, fraction);
  progressTimer = setInterval(tick, 100);
  tick();
  try {
    const total = state.files.reduce((n, f) => n + f.file.size, 0) || 1;
    let read = 0;
    const files = [];
    for (const f of state.files)
      files.push({ name: f.name, bytes: (await readFile(f.file, (n) => { read += n; fraction = read / total; })).buffer });
    phase = t().converting;
    state.phase = 'converting';
    fraction = undefined;
    const args = optionArguments();
    const answer = await ask({ kind: 'run', files, args }, files.map((f) => f.bytes), (message) => {
      if (message.phase === 'converting') phase = t().converting;
    });
    phase = t().preparing;
    state.phase = 'preparing';
    answer.args = args;
    state.runs++;
    state.answer = answer;
    renderResult();
    state.timing.downloadAt = performance.now();
    state.timing.convertMs = answer.milliseconds;
    state.timing.totalMs = state.timing.downloadAt - started;
  } catch (error) {
    state.runs++;
    state.answer = null;
    renderResult();
    setStatus(`${format(t().run, state.runs)}: ${t().failed}${error.message}`, 'fail');
  } finally {
    clearInterval(progressTimer);
    state.phase = null;
    $('progress').hidden = true;
    state.busy = false;
    $('convert').disabled = false;
  }
}
$('convert').addEventListener('click', runConversion);

/* ------------------------------------------------------------------------
 * Result
 * ---------------------------------------------------------------------- */

function setStatus(text, kind) {
  const status = $('status');
  status.textContent = text;
  status.className = kind;
  status.dataset.run = String(state.runs);
}

/* The output name the console tool would give the first file. */
function outputName(name, args) {
  const e = args.indexOf('-e');
  const extension = e >= 0 && args[e + 1] ? args[e + 1] : 'bin';
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.' + extension;
}

/* The editor's line of the file's core line n, from the file's marks
   (pairs [core line, editor line], rising). */
function editorLine(marks, n) {
  let low = 0, high = marks.length / 2 - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (marks[2 * middle] <= n) low = middle;
    else high = middle - 1;
  }
  return marks[2 * low + 1] + (n - marks[2 * low]);
}

/* Where a line of the joined input came from: the file, and the line an
   editor shows there. */
function sourceOf(line, files) {
  for (const f of files)
    if (line >= f.firstLine && line < f.firstLine + f.lines)
      return format(t().fileLine, f.name, editorLine(f.marks, line - f.firstLine + 1));
  return null;
}

const SHOWN_TEXT_MAX = 1 << 20;

/* The run's text for reading: repeats of a line counted, the file and its
   own line added to each line number. The full text stays in state.answer. */
function readable(text, files) {
  const shown = text.length > SHOWN_TEXT_MAX ? text.slice(0, SHOWN_TEXT_MAX) : text;
  const lines = shown.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  const out = [];
  for (let i = 0; i < lines.length;) {
    let j = i + 1;
    while (j < lines.length && lines[j] === lines[i]) j++;
    let line = lines[i];
    const sources = [];
    for (const [all, word, n] of line.matchAll(/\b(line|record|at) (\d+)\b/g)) {
      if (word === 'at' && !/^Unknown record type/.test(line)) continue;
      const where = sourceOf(Number(n), files);
      if (where && !sources.includes(where)) sources.push(where);
    }
    if (sources.length) line += `  [${sources.join(', ')}]`;
    if (j - i > 1) line += format(t().repeated, j - i);
    out.push(line);
    i = j;
  }
  if (shown.length < text.length) out.push(`… (${(text.length - shown.length).toLocaleString()} more)`);
  return out.join('\n');
}

let downloadUrl = null;

function renderResult() {
  const answer = state.answer;
  const facts = $('facts');
  const messages = $('messages');
  const link = $('download');
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  if (!answer) {
    /* No run yet, or one that never reached the core (a file that can no
       longer be read): nothing of an earlier run may stay in sight. */
    $('warnings').textContent = '';
    $('warnings').hidden = true;
    facts.textContent = '';
    link.removeAttribute('href');
    link.removeAttribute('download');
    link.hidden = true;
    messages.textContent = '';
    buildImage();
    renderMap();
    renderHex();
    return;
  }
  const { result, files, warnings, args } = answer;
  const stderrLines = result.stderr.trim().split('\n');
  let words, kind = 'fail';
  if (result.status === 0) { words = t().done.trim(); kind = 'ok'; }
  /* An image with status 1: the input had errors; the first one, as the
     window program shows it. */
  else if (result.image) words = t().doneWithErrors.trim() + ' ' + stderrLines[0];
  else if (/^usage: /m.test(result.stderr)) words = t().failed.trim() + ' ' + (stderrLines.find((l) => !/^usage|^Options|^ /.test(l)) || 'usage');
  else words = t().failed.trim() + ' ' + stderrLines[stderrLines.length - 1];
  setStatus(`${format(t().run, state.runs)}: ${words} (${t().exitStatus} ${result.status})`, kind);

  /* Warnings about how the files combine. */
  const box = $('warnings');
  box.textContent = '';
  box.hidden = !warnings.length;
  for (const w of warnings) {
    const p = document.createElement('p');
    p.textContent = '⚠ ' + (w.kind === 'base'
      ? format(t().warnBase, w.file, w.from, hex8(w.address))
      : format(t().warnMix, w.files.join(', ')));
    box.appendChild(p);
  }

  /* Facts: size, stored values. */
  facts.textContent = '';
  const fact = (term, value) => {
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    facts.append(dt, dd);
  };
  if (result.image) fact(t().imageSize, `${result.image.length.toLocaleString()} ${t().bytes} (0x${result.image.length.toString(16).toUpperCase()})`);
  const stored = result.stdout.split('\n').filter((l) => /^(Addr [0-9A-F]+ set to|\S+ Checksum = )/.test(l));
  if (stored.length) fact(t().checkValue, stored.join('; '));

  /* Download. */
  if (result.image) {
    state.downloadName = outputName(files[0].name, args);
    downloadUrl = URL.createObjectURL(new Blob([result.image], { type: 'application/octet-stream' }));
    link.href = downloadUrl;
    link.download = state.downloadName;
    link.textContent = `${t().download} ${state.downloadName}`;
    link.hidden = false;
  } else {
    link.removeAttribute('href');
    link.removeAttribute('download');
    link.textContent = t().noOutput;
    link.hidden = false;
  }

  /* The run's text. */
  messages.textContent = '';
  for (const [heading, text, cls] of [[t().stdoutHeading, result.stdout, 'stdout'], [t().stderrHeading, result.stderr, 'stderr']]) {
    if (!text) continue;
    const h = document.createElement('h3');
    h.textContent = heading;
    const pre = document.createElement('pre');
    pre.className = cls;
    pre.textContent = readable(text, files);
    messages.append(h, pre);
  }
  buildImage();
  renderMap();
  renderHex();
}

/* ------------------------------------------------------------------------
 * Memory map
 * ---------------------------------------------------------------------- */

const KINDS = ['data', 'overlap', 'skipped'];
const COLOURS = { data: '#2e8b57', padding: '#d9dde3', overlap: '#d62728', skipped: '#ff8c00' };

/* The image and the run's ranges in it: the drawn segments come from the
   core's map of this run, padding is what of the image no data range holds. */
function buildImage() {
  const answer = state.answer;
  state.image = null;
  state.drawn = [];
  if (!answer || !answer.result.image) return;
  const result = answer.result;
  const start = /Binary file start = ([0-9A-F]+)/.exec(result.stdout);
  const image = { start: start ? parseInt(start[1], 16) : 0, bytes: result.image, data: [] };
  const r = answer.map.ranges;
  const data = [], marks = [];
  for (let i = 0; i + 3 < r.length; i += 4) {
    const segment = { kind: KINDS[r[i + 2]] || 'data', first: r[i], last: r[i + 1], line: r[i + 3] };
    const where = sourceOf(segment.line, answer.files);
    if (where) segment.source = where;
    (segment.kind === 'data' ? data : marks).push(segment);
  }
  data.sort((a, b) => a.first - b.first);
  for (const d of data) {
    const last = image.data[image.data.length - 1];
    if (last && d.first <= last.last + 1) last.last = Math.max(last.last, d.last);
    else image.data.push({ first: d.first, last: d.last });
  }
  const end = image.start + image.bytes.length - 1;
  let at = image.start;
  const padding = [];
  for (const d of image.data) {
    if (d.first > at && at <= end) padding.push({ kind: 'padding', first: at, last: Math.min(d.first - 1, end) });
    at = Math.max(at, d.last + 1);
  }
  if (at <= end) padding.push({ kind: 'padding', first: at, last: end });
  state.image = image;
  state.drawn = [...data, ...padding, ...marks].sort((a, b) => a.first - b.first || a.last - b.last);
}

function mapAxis() {
  const image = state.image;
  let low = image.start, high = image.start + Math.max(image.bytes.length, 1) - 1;
  for (const s of state.drawn) { low = Math.min(low, s.first); high = Math.max(high, s.last); }
  return { low, span: high - low + 1 };
}

function renderMap() {
  const canvas = $('map');
  const legend = $('map-legend');
  legend.innerHTML = ['data', 'padding', 'overlap', 'skipped'].map((k) =>
    `<span><i style="background:${COLOURS[k]}"></i>${t()['map' + k[0].toUpperCase() + k.slice(1)]}</span>`).join('');
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(300, canvas.clientWidth || 1000);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(90 * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, 90);
  const note = $('map-note');
  note.textContent = '';
  if (!state.image) return;
  if (!state.image.bytes.length) { note.textContent = t().mapEmpty; return; }
  if (state.answer.map.truncated) note.textContent = t().mapTruncated;
  const { low, span } = mapAxis();
  const x = (address) => ((address - low) / span) * width;
  const rows = { padding: [8, 30], data: [8, 30], overlap: [40, 10], skipped: [52, 10] };
  for (const kind of ['padding', 'data', 'overlap', 'skipped']) {
    g.fillStyle = COLOURS[kind];
    const [y, h] = rows[kind];
    for (const s of state.drawn) {
      if (s.kind !== kind) continue;
      const x0 = x(s.first);
      g.fillRect(x0, y, Math.max(1, x(s.last + 1) - x0), h);
    }
  }
  /* Address axis. */
  g.fillStyle = '#1d232b';
  g.fillRect(0, 65, width, 1);
  g.font = '11px ui-monospace, Consolas, monospace';
  const ticks = Math.max(2, Math.floor(width / 130));
  for (let i = 0; i <= ticks; i++) {
    const address = Math.min(low + Math.round((span - 1) * i / ticks), low + span - 1);
    const px = (i / ticks) * width;
    g.fillRect(Math.min(px, width - 1), 65, 1, 5);
    g.textAlign = i === 0 ? 'left' : i === ticks ? 'right' : 'center';
    g.fillText(hex8(address), px, 82);
  }
}

function describeSegment(s) {
  const size = s.last - s.first + 1;
  let text = `${t()['map' + s.kind[0].toUpperCase() + s.kind.slice(1)]} ${hex8(s.first)}–${hex8(s.last)} (${size.toLocaleString()} ${t().bytes})`;
  if (s.source) text += `\n${s.source}`;
  return text;
}

const canvas = $('map');
canvas.addEventListener('mousemove', (event) => {
  const tip = $('map-tip');
  if (!state.image || !state.image.bytes.length) { tip.hidden = true; return; }
  const box = canvas.getBoundingClientRect();
  const { low, span } = mapAxis();
  const px = event.clientX - box.left;
  const address = Math.min(low + span - 1, Math.floor(low + (px / box.width) * span));
  const slack = span / box.width; /* one pixel's worth of addresses: thin marks stay reachable */
  const row = event.clientY - box.top;
  const kinds = row >= 38 && row < 51 ? ['overlap'] : row >= 51 && row < 64 ? ['skipped'] : ['data', 'padding'];
  const hit = state.drawn.filter((s) => kinds.includes(s.kind) && s.first <= address + slack && s.last + slack >= address);
  tip.textContent = `0x${hex8(address)}` + hit.slice(0, 4).map((s) => '\n' + describeSegment(s)).join('');
  tip.style.left = `${Math.min(px + 12, box.width - 260)}px`;
  tip.style.top = `${row + 14}px`;
  tip.hidden = false;
});
canvas.addEventListener('mouseleave', () => { $('map-tip').hidden = true; });
canvas.addEventListener('click', (event) => {
  if (!state.image) return;
  const box = canvas.getBoundingClientRect();
  const { low, span } = mapAxis();
  scrollHexTo(Math.floor(low + ((event.clientX - box.left) / box.width) * span));
});
window.addEventListener('resize', renderMap);

/* ------------------------------------------------------------------------
 * Hex view: only the rows in sight exist; a tall spacer gives the scroll
 * bar its length, scaled down where the image has more rows than a page
 * can be tall.
 * ---------------------------------------------------------------------- */

const ROW_HEIGHT = 18;
const SPACER_MAX = 8000000;

function hexRows() { return state.image ? Math.ceil(state.image.bytes.length / 16) : 0; }

function renderHex() {
  const rows = hexRows();
  $('hex-spacer').style.height = `${Math.min(rows * ROW_HEIGHT, SPACER_MAX)}px`;
  $('hex-view').scrollTop = 0;
  drawHexRows();
}

function isData(address) {
  const data = state.image.data;
  let lo = 0, hi = data.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (address < data[mid].first) hi = mid - 1;
    else if (address > data[mid].last) lo = mid + 1;
    else return true;
  }
  return false;
}

function firstVisibleRow() {
  const view = $('hex-view');
  const rows = hexRows();
  const visible = Math.ceil(view.clientHeight / ROW_HEIGHT);
  const room = Math.max(1, $('hex-spacer').offsetHeight - view.clientHeight);
  return Math.round(Math.min(1, view.scrollTop / room) * Math.max(0, rows - visible));
}

function drawHexRows() {
  const view = $('hex-view');
  const pre = $('hex-rows');
  const rows = hexRows();
  if (!rows) { pre.textContent = ''; return; }
  const first = firstVisibleRow();
  const count = Math.ceil(view.clientHeight / ROW_HEIGHT) + 1;
  const { start, bytes } = state.image;
  const html = [];
  const esc = (c) => (c === 60 ? '&lt;' : c === 38 ? '&amp;' : c === 62 ? '&gt;' : String.fromCharCode(c));
  for (let row = first; row < Math.min(rows, first + count); row++) {
    const offset = row * 16;
    let hexPart = '', textPart = '';
    for (let i = 0; i < 16; i++) {
      if (offset + i >= bytes.length) { hexPart += '   '; continue; }
      const b = bytes[offset + i];
      const cell = b.toString(16).toUpperCase().padStart(2, '0');
      const ch = b >= 32 && b < 127 ? esc(b) : '.';
      if (isData(start + offset + i)) { hexPart += cell + ' '; textPart += ch; }
      else { hexPart += `<span class="pad">${cell}</span> `; textPart += `<span class="pad">${ch}</span>`; }
      if (i === 7) hexPart += ' ';
    }
    html.push(`${hex8(start + offset)}  ${hexPart} ${textPart}`);
  }
  pre.innerHTML = html.join('\n');
  pre.style.top = `${view.scrollTop}px`;
}

function scrollHexTo(address) {
  if (!state.image) return;
  const view = $('hex-view');
  const rows = hexRows();
  const visible = Math.ceil(view.clientHeight / ROW_HEIGHT);
  const row = Math.max(0, Math.min(rows - 1, Math.floor((address - state.image.start) / 16)));
  const room = Math.max(1, $('hex-spacer').offsetHeight - view.clientHeight);
  view.scrollTop = rows > visible ? (row / (rows - visible)) * room : 0;
  drawHexRows();
}

$('hex-view').addEventListener('scroll', () => requestAnimationFrame(drawHexRows));
$('hex-goto').addEventListener('change', (event) => {
  const address = parseInt(event.target.value.replace(/^0x/i, ''), 16);
  if (!Number.isNaN(address)) scrollHexTo(address);
});

/* ------------------------------------------------------------------------
 * Start
 * ---------------------------------------------------------------------- */

$('language').addEventListener('change', (event) => {
  language = event.target.value;
  try { localStorage.setItem('vorlaxe.language', language); } catch (e) { /* ignored */ }
  applyLanguage();
});

applyLanguage();
renderCommand();

/* For automation and tests: the npm package's call, and the page's state. */
window.vorlaxe = {
  convert,
  state,
  /* The map's segments as drawn: data, padding, overlap and skipped ranges. */
  drawnRanges: () => state.drawn.map((s) => ({ kind: s.kind, first: s.first, last: s.last, source: s.source || null })),
  setOptions: setOptionArguments,
  options: optionArguments,
};
