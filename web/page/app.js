/*
 * app.js - the page: files, the jobs and every option, the conversion in a
 * worker, and the result with its regions, memory map and hex view. Runs
 * after texts.js; the build puts the worker's whole source (module,
 * converter.js, worker.js) into WORKER_SOURCE, the CRC presets of the
 * module's catalogue (made from CRC list.txt) into CRC_PRESETS and the
 * module's table of the letter options into OPTION_TABLE.
 */
'use strict';

const $ = (id) => document.getElementById(id);
const hex8 = (n) => n.toString(16).toUpperCase().padStart(8, '0');
const hexN = (n) => n.toString(16).toUpperCase();
const el = (tag, props, ...children) => {
  const e = document.createElement(tag);
  Object.assign(e, props || {});
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
};
const reducedMotion = () => window.matchMedia && matchMedia('(prefers-reduced-motion: reduce)').matches;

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
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t()[e.dataset.t];
  $('file').setAttribute('aria-label', t().fileInput);
  $('hex-view').setAttribute('aria-label', t().hexLabel);
  $('file-list').setAttribute('aria-label', t().filesOrder);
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

/* The npm package's call: resolves to what its convert() gives. */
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
  answer: null,     /* the latest conversion: result, map, files, warnings, args */
  facts: null,      /* what the latest run knows, from factsOf() */
  drawn: [],        /* the map's segments: { kind, first, last, file, source, ... } */
  image: null,      /* { start, bytes, data: merged data intervals } */
  regions: [],      /* data regions: { first, last, dataBytes, stored } */
  downloadName: null,
  mapFocus: -1,
  timing: {},
};

/* Colours of the files' data in the map (3:1 or more against white). */
const FILE_COLOURS = ['#2e7d4f', '#1f5fbf', '#8a3ab9', '#a0522d', '#00798c', '#b0306a'];
const fileColour = (i) => FILE_COLOURS[(i < 0 ? 0 : i) % FILE_COLOURS.length];

function setFiles(list, append) {
  const added = Array.from(list).map((file) => ({ name: file.name, file }));
  state.files = append ? state.files.concat(added) : added;
  state.timing = { filesAt: performance.now() };
  renderFiles();
  renderCommand();
}

function renderFiles(focus) {
  const ol = $('file-list');
  ol.textContent = '';
  const many = state.files.length > 1;
  state.files.forEach((f, i) => {
    const li = el('li');
    if (many) li.append(el('i', { className: 'swatch', style: `background:${fileColour(i)}` }));
    li.append(el('span', { className: 'name', textContent: `${f.name} (${f.file.size.toLocaleString()} ${t().bytes})` }));
    const button = (key, label, action, disabled) => {
      const b = el('button', { type: 'button', textContent: t()[key], disabled });
      b.dataset.action = key;
      b.setAttribute('aria-label', format(label, f.name));
      b.onclick = () => { action(); };
      li.append(b);
    };
    const move = (to) => () => {
      const [moved] = state.files.splice(i, 1);
      state.files.splice(to, 0, moved);
      renderFiles({ index: to, action: to < i ? 'moveUp' : 'moveDown' });
      renderCommand();
      $('file-news').textContent = format(t().moved, moved.name, to + 1);
    };
    button('moveUp', t().moveUpNamed, move(i - 1), i === 0);
    button('moveDown', t().moveDownNamed, move(i + 1), i === state.files.length - 1);
    button('remove', t().removeNamed, () => {
      const [gone] = state.files.splice(i, 1);
      renderFiles({ index: Math.min(i, state.files.length - 1), action: 'remove' });
      renderCommand();
      $('file-news').textContent = format(t().removed, gone.name);
    }, false);
    ol.appendChild(li);
  });
  /* Keep the keyboard where it was: on the same button of the moved file,
     or the nearest one that can still be pressed. */
  if (focus) {
    const li = ol.children[focus.index];
    if (!li) { $('choose').focus(); return; }
    const wanted = li.querySelector(`button[data-action="${focus.action}"]:not([disabled])`) ||
      li.querySelector('button:not([disabled])');
    if (wanted) wanted.focus();
  }
}

$('file').addEventListener('change', (event) => setFiles(event.target.files, false));
const drop = $('drop');
/* The whole drop zone opens the chooser; its button is the keyboard's way
   (Enter and Space, as any button). */
$('choose').addEventListener('click', () => $('file').click());
drop.addEventListener('click', (event) => { if (event.target === drop || event.target.id === 'drop-hint') $('file').click(); });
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
 * Options: the jobs in words first, every other option under "All
 * options". Each flag has one set of controls; the check value's method
 * list is a view on -k and -C.
 * ---------------------------------------------------------------------- */

const METHODS = [
  ['0', 'Checksum 8-bit', 1], ['1', 'Checksum 16-bit (16-bit words)', 2], ['2', 'CRC8', 1],
  ['3', 'CRC16', 2], ['4', 'CRC32', 4], ['5', 'Checksum 16-bit (bytes)', 2],
];
const BOOLEAN = 'boolean';

/* The page's own facts of each option, by flag, in the order the page
   writes them on the command line: the slot's -s and -l first, as the jobs
   come, and -k before -C, whose numbers the core cuts to -k's method. The
   letters and how many values each takes are the module's (OPTION_TABLE,
   which the build puts in). values: the label key and the placeholder of
   each value; select: a list instead; null: a letter with no control of
   its own (-b, which every run of the page has; -d, the method list's
   button). */
const OPTION_FACTS = [
  ['-s', { values: [['slotStart', '08000000']] }],
  ['-l', { values: [['slotLength', '4000']] }],
  ['-m', { values: [['o_m', '1000']] }],
  ['-p', { values: [['v_byte', 'FF']] }],
  ['-t', { values: [['o_t', '08000000']] }],
  ['-T', { values: [['o_T', '0803FFFF']] }],
  ['-a', {}], ['-w', {}], ['-c', {}],
  /* The console tool's --strict, the typed call's strict (convert() takes
     it among the options): off unless ticked. */
  ['--strict', {}],
  ['-k', { select: 'method' }],
  ['-C', { values: [['v_poly', '04C11DB7'], ['v_init', 'FFFFFFFF'], ['v_refin', BOOLEAN], ['v_refout', BOOLEAN], ['v_xorout', 'FFFFFFFF']] }],
  ['-r', { values: [['checkFrom', '08000000'], ['checkTo', '08003FFB']] }],
  ['-f', { values: [['checkAt', '08003FFC']] }],
  ['-F', { values: [['v_address', '08000100'], ['v_value', '0203']] }],
  ['-E', { select: 'endian' }],
  ['-e', { values: [['o_e', 'bin']] }],
  ['-v', {}],
  ['-b', null], ['-d', null],
];

/* Every option with controls, in the page's order: { flag, values?,
   select? }. A letter of the module's table without facts here, or one
   whose controls take another number of values than the core, is a page
   out of step with its module, and says so instead of writing a command
   line the core would read otherwise. */
function optionList(table, facts) {
  const counts = new Map(table.map((row) => [row.flag, row.values]));
  const missing = table.filter((row) => !facts.some(([flag]) => flag === row.flag));
  if (missing.length) throw new Error('page: no controls for ' + missing.map((row) => row.flag).join(' '));
  return facts.filter(([, ui]) => ui).map(([flag, ui]) => {
    const count = flag.startsWith('--') ? 0 : counts.get(flag);
    const shown = ui.select ? 1 : ui.values ? ui.values.length : 0;
    if (count !== shown) throw new Error(`page: ${flag} takes ${count} values, its controls ${shown}`);
    return { flag, ...ui };
  });
}
const OPTIONS = optionList(OPTION_TABLE, OPTION_FACTS);
const OPTION = Object.fromEntries(OPTIONS.map((o) => [o.flag, o]));
const optionId = (flag, i) => 'opt' + flag + (i === undefined ? '' : '-' + i);
const valueId = (option, i) => optionId(option.flag, option.values.length > 1 ? i : undefined);
/* What the page starts with: record checksums are verified. */
const PAGE_DEFAULTS = ['-c'];

const flagTag = (...flags) => el('code', { className: 'flag', textContent: flags.join(' ') });

/* The controls of one option's values, each with its own visible label. */
function valueFields(option) {
  const fields = el('div', { className: 'fields' });
  if (option.select) {
    const select = el('select', { id: optionId(option.flag) });
    const choices = option.select === 'method'
      ? [['', t().none], ...METHODS.map(([v, name]) => [v, `${v}: ${name}`])]
      : [['', t().defaultValue], ['0', t().little], ['1', t().big]];
    for (const [value, label] of choices) select.add(new Option(label, value));
    select.setAttribute('aria-label', t()['o_' + option.flag[1]]);
    fields.append(select);
    return fields;
  }
  option.values.forEach(([key, placeholder], i) => {
    const id = valueId(option, i);
    let control;
    if (placeholder === BOOLEAN) {
      control = el('select', { id });
      for (const [value, label] of [['', t().unset], ['t', t().yes], ['f', t().no]]) control.add(new Option(label, value));
    } else {
      control = el('input', { type: 'text', id, placeholder, spellcheck: false });
      control.setAttribute('autocapitalize', 'off');
    }
    fields.append(el('label', { className: 'field', htmlFor: id }, el('span', { textContent: t()[key] }), control));
  });
  return fields;
}

function checkbox(flag, labelKey) {
  const box = el('input', { type: 'checkbox', id: optionId(flag) });
  return el('label', { className: 'check-row', htmlFor: box.id }, box, el('span', { textContent: t()[labelKey] }), flagTag(flag));
}

function task(titleKey, flags, helpKey, ...content) {
  const fieldset = el('fieldset', { className: 'task' });
  const help = helpKey ? el('p', { className: 'help', id: 'help-' + titleKey, textContent: t()[helpKey] }) : null;
  fieldset.append(el('legend', {}, t()[titleKey], flagTag(...flags)), ...content, help);
  if (help) fieldset.setAttribute('aria-describedby', help.id);
  return fieldset;
}

function checkKindSelect() {
  const select = el('select', { id: 'check-kind' });
  select.add(new Option(t().checkNone, ''));
  const sums = el('optgroup', { label: t().checkChecksums });
  for (const [v, name] of METHODS) if (!['2', '3', '4'].includes(v)) sums.append(new Option(`${name} (-k ${v})`, 'k' + v));
  const crcs = el('optgroup', { label: t().checkCrcs });
  CRC_PRESETS.forEach((p, i) => crcs.append(new Option(p.name, 'p' + i)));
  select.append(sums, crcs, new Option(t().checkCustom, 'custom'));
  select.onchange = () => { applyCheckKind(select.value); renderCommand(); };
  return el('label', { className: 'field', htmlFor: select.id }, el('span', { textContent: t().checkKind }), select);
}

function buildOptions() {
  const form = $('options');
  const saved = $(optionId('-c')) ? optionArguments() : PAGE_DEFAULTS;
  const openAll = $('all-options').open;
  const tasks = $('tasks');
  tasks.textContent = '';
  const atEnd = el('button', { type: 'button', id: 'check-at-end', textContent: t().checkAtEnd });
  const atEndNote = el('span', { className: 'help', id: 'check-at-end-note', role: 'status' });
  atEnd.onclick = checkAtEndOfSlot;
  const checkWhere = el('div', { className: 'fields' });
  for (const flag of ['-f', '-r']) checkWhere.append(...valueFields(OPTION[flag]).children);
  const checkFields = el('div', {}, el('div', { className: 'fields' }, checkKindSelect()), checkWhere);
  tasks.append(
    task('padByte', ['-p'], 'padHelp', valueFields(OPTION['-p'])),
    task('slot', ['-s', '-l'], 'slotHelp', (() => {
      const f = valueFields(OPTION['-s']);
      f.append(...valueFields(OPTION['-l']).children);
      return f;
    })()),
    task('check', ['-k', '-C', '-f', '-r'], 'checkHelp', checkFields, el('p', { className: 'fields' }, atEnd, atEndNote)),
    el('div', { className: 'task' }, checkbox('-c', 'verify'), el('p', { className: 'help', textContent: t().verifyHelp }),
      checkbox('--strict', 'strict'), el('p', { className: 'help', textContent: t().strictHelp })));

  const groups = $('all-groups');
  groups.textContent = '';
  const row = (flag) => {
    const option = OPTION[flag];
    if (!option.values && !option.select)
      return el('div', { className: 'task' }, checkbox(flag, 'o_' + flag[1]), el('p', { className: 'help', textContent: t()['h_' + flag[1]] }));
    const div = el('div', { className: 'task' }, el('div', { className: 'task-title' }, t()['o_' + flag[1]], flagTag(flag)),
      valueFields(option), el('p', { className: 'help', textContent: t()['h_' + flag[1]] }));
    if (flag === '-k') {
      const more = el('button', { type: 'button', textContent: t().helpMethods });
      more.setAttribute('aria-expanded', 'false');
      more.setAttribute('aria-controls', 'method-list');
      more.onclick = () => showMethods(more);
      div.append(el('p', {}, more, ' ', flagTag('-d')), el('pre', { id: 'method-list', hidden: true }));
    }
    return div;
  };
  for (const [group, flags] of [['groupRange', ['-m', '-t', '-T']], ['groupAddressing', ['-a', '-w']],
    ['groupChecks', ['-k', '-C', '-F', '-E']], ['groupOutput', ['-e', '-v']]]) {
    groups.append(el('fieldset', {}, el('legend', { textContent: t()[group] }), ...flags.map(row)));
  }
  $('all-options').open = openAll;
  setOptionArguments(saved);
  form.oninput = form.onchange = (event) => {
    if (event.target.id !== 'check-kind') syncCheckKind();
    renderCommand();
  };
}

const sameNumber = (a, b) => /^[0-9a-f]+$/i.test(a) && /^[0-9a-f]+$/i.test(b) ? parseInt(a, 16) === parseInt(b, 16) : a.toLowerCase() === b.toLowerCase();

/* The method list's entry for what -k and -C hold now. */
function syncCheckKind() {
  const k = $(optionId('-k')).value;
  const c = [0, 1, 2, 3, 4].map((i) => $(optionId('-C', i)).value.trim());
  let kind = 'custom';
  if (k === '' && c.every((v) => v === '')) kind = '';
  else if (['0', '1', '5'].includes(k) && c.every((v) => v === '')) kind = 'k' + k;
  else {
    const i = CRC_PRESETS.findIndex((p) => p.args[1] === k && p.args.slice(3, 8).every((v, j) => sameNumber(v, c[j])));
    if (i >= 0) kind = 'p' + i;
  }
  $('check-kind').value = kind;
}

function applyCheckKind(kind) {
  if (kind === 'custom') { $('all-options').open = true; $(optionId('-k')).focus(); return; }
  let k = '', c = ['', '', '', '', ''];
  if (kind[0] === 'k') k = kind.slice(1);
  if (kind[0] === 'p') {
    const args = CRC_PRESETS[Number(kind.slice(1))].args;
    k = args[1];
    c = args.slice(3, 8);
  }
  $(optionId('-k')).value = k;
  c.forEach((v, i) => { $(optionId('-C', i)).value = v; });
}

/* The check value in the last bytes of the slot, computed over the rest. */
function checkAtEndOfSlot() {
  const start = parseInt($(optionId('-s')).value.replace(/^0x/i, ''), 16);
  const length = parseInt($(optionId('-l')).value.replace(/^0x/i, ''), 16);
  const note = $('check-at-end-note');
  if (Number.isNaN(start) || Number.isNaN(length)) { note.textContent = t().checkAtEndNeeds; return; }
  note.textContent = '';
  if ($('check-kind').value === '') {
    const crc32 = CRC_PRESETS.findIndex((p) => p.name === 'CRC-32/ISO-HDLC');
    $('check-kind').value = crc32 >= 0 ? 'p' + crc32 : 'k0';
    applyCheckKind($('check-kind').value);
  }
  const method = METHODS.find(([v]) => v === $(optionId('-k')).value);
  const width = method ? method[2] : 4;
  const at = (start + length - width) >>> 0;
  $(optionId('-f')).value = hexN(at);
  $(optionId('-r', 0)).value = hexN(start);
  $(optionId('-r', 1)).value = hexN((at - 1) >>> 0);
  renderCommand();
}

async function showMethods(button) {
  const list = $('method-list');
  if (!list.hidden) { list.hidden = true; button.setAttribute('aria-expanded', 'false'); return; }
  const result = await convert(new Uint8Array(0), ['-d']);
  list.textContent = result.stderr.trim();
  list.hidden = false;
  button.setAttribute('aria-expanded', 'true');
}

/* The options as the console tool's arguments, in the command line's order. */
function optionArguments() {
  const args = [];
  for (const option of OPTIONS) {
    if (!option.values && !option.select) {
      if ($(optionId(option.flag)).checked) args.push(option.flag);
    } else if (option.select) {
      const value = $(optionId(option.flag)).value;
      if (value !== '') args.push(option.flag, value);
    } else {
      const values = option.values.map((_, i) => $(valueId(option, i)).value.trim());
      if (values.some((v) => v !== '')) args.push(option.flag, ...values);
    }
  }
  return args;
}

function setOptionArguments(args) {
  for (const option of OPTIONS) {
    const at = args.indexOf(option.flag);
    if (!option.values && !option.select) { $(optionId(option.flag)).checked = at >= 0; continue; }
    if (option.select) { $(optionId(option.flag)).value = at >= 0 ? args[at + 1] : ''; continue; }
    option.values.forEach((_, i) => { $(valueId(option, i)).value = at >= 0 ? args[at + 1 + i] || '' : ''; });
  }
  syncCheckKind();
  renderCommand();
}

const quote = (word) => /^[A-Za-z0-9_.,:\/+=-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;

/* The input the command line names: the file, or the files joined. */
function inputName(names) { return names.length > 1 ? 'merged.hex' : names[0] || 'app.hex'; }

function commandLine(args, names) {
  const options = ['-b', ...args].map(quote).join(' ');
  if (names.length > 1) return `cat ${names.map(quote).join(' ')} > merged.hex && vorlaxe ${options} merged.hex`;
  return `vorlaxe ${options} ${quote(inputName(names))}`;
}

function renderCommand() {
  $('command').textContent = commandLine(optionArguments(), state.files.map((f) => f.name));
}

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
    showResult();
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
  showResult();
}
$('convert').addEventListener('click', runConversion);

/* The result's heading into view (unless it is in view already) and the
   focus on it, so that the keyboard and a screen reader go on from there. */
function showResult() {
  const heading = $('result-heading');
  heading.focus({ preventScroll: true });
  const box = heading.getBoundingClientRect();
  const bar = getComputedStyle($('actions')).position === 'fixed' ? $('actions').offsetHeight : 0;
  if (box.top < 0 || box.bottom > innerHeight - bar)
    heading.scrollIntoView({ block: 'start', behavior: reducedMotion() ? 'auto' : 'smooth' });
}

/* ------------------------------------------------------------------------
 * What the run knows
 * ---------------------------------------------------------------------- */

/* The facts of a run that the result and the map show: the image's base
   address, its first and last data address, the stored value, whether it
   was refused or fatal, the map as segments (each with its file), and its
   messages as lines with their files' lines. structuredFacts reads them
   from the run's typed result (result.map and result.diagnostics, each
   with where = { file, line } that the worker found from its input
   offset): the worker always gives one. */
function factsOf(answer) {
  return structuredFacts(answer);
}

const storedWords = (stored) => `Addr ${hex8(stored.address)} set to ${stored.value}`;

function structuredFacts(answer) {
  const { result, files } = answer;
  const fileAt = (offset) => {
    let i = -1;
    files.forEach((f, j) => { if (f.start <= offset) i = j; });
    return i;
  };
  const segments = result.map.ranges.map((r) => ({
    kind: r.kind, first: r.first, last: r.last, line: r.line,
    file: r.where ? r.where.file : -1, source: sourceAt(r.where, files),
    earlierFile: r.earlier ? fileAt(r.earlier.firstOffset) : -1,
  }));
  const stored = result.stored && {
    address: result.stored.address, width: result.stored.width,
    value: result.stored.value.toString(16).toUpperCase().padStart(result.stored.width / 4, '0'),
  };
  const errors = [];
  for (const d of result.diagnostics) {
    const source = sourceAt(d.where, files);
    d.text.replace(/\n$/, '').split('\n').forEach((text, i) => errors.push({ text, source: i === 0 ? source : null }));
  }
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
    segments,
    truncated: result.map.truncated,
    errorLines: errors,
    errorsLeftOut: result.diagnosticTotal - result.diagnostics.length,
    outLines: lineEntries(result.stdout),
  };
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
  return where && files[where.file] ? format(t().fileLine, files[where.file].name, where.line) : null;
}

const SHOWN_TEXT_MAX = 1 << 20;

/* Lines for reading: repeats of a line (with the same source) counted, the
   file and its own line after each. The full text stays in state.answer. */
function readable(entries, linesLeftOut) {
  const out = [];
  let shown = 0;
  for (let i = 0; i < entries.length && shown < SHOWN_TEXT_MAX;) {
    let j = i + 1;
    while (j < entries.length && entries[j].text === entries[i].text && entries[j].source === entries[i].source) j++;
    let line = entries[i].text;
    if (entries[i].source) line += `  [${entries[i].source}]`;
    if (j - i > 1) line += format(t().repeated, j - i);
    shown += line.length;
    out.push(line);
    i = j;
  }
  if (linesLeftOut) out.push(`… (+${linesLeftOut.toLocaleString()})`);
  return out.join('\n');
}

/* ------------------------------------------------------------------------
 * Result
 * ---------------------------------------------------------------------- */

function setStatus(text, kind) {
  const status = $('status');
  status.textContent = text;
  status.className = kind;
  status.dataset.run = String(state.runs);
}

/* The output name the console tool gives the input the command line names. */
function outputName(names, args) {
  const e = args.indexOf('-e');
  const extension = e >= 0 && args[e + 1] ? args[e + 1] : 'bin';
  const name = inputName(names);
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '.' + extension;
}

/* An image counts as mostly padding above 1 MiB with less than 1 % data;
   data separated by at least 64 KiB of padding forms separate regions. */
const MOSTLY_PADDING_SIZE = 1 << 20;
const MOSTLY_PADDING_SHARE = 0.01;
const REGION_GAP = 0x10000;

function sizeText(n) {
  if (n >= 1 << 20) return `${(n / (1 << 20)).toFixed(1)} MiB`;
  if (n >= 1 << 10) return `${(n / (1 << 10)).toFixed(1)} KiB`;
  return `${n.toLocaleString()} ${t().bytes}`;
}

let downloadUrls = [];
function blobUrl(bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  downloadUrls.push(url);
  return url;
}

function renderResult() {
  const answer = state.answer;
  const facts = $('facts');
  const link = $('download');
  for (const url of downloadUrls) URL.revokeObjectURL(url);
  downloadUrls = [];
  facts.textContent = '';
  $('messages').textContent = '';
  $('regions').textContent = '';
  $('padding-note').hidden = true;
  $('warnings').hidden = true;
  link.hidden = true;
  link.removeAttribute('href');
  link.removeAttribute('download');
  state.facts = null;
  state.image = null;
  state.drawn = [];
  state.regions = [];
  state.downloadName = null;
  if (!answer) {
    if (!state.runs) setStatus(t().resultEmpty, 'empty');
    renderMap();
    renderHex();
    return;
  }
  const { result, files, warnings, args } = answer;
  const known = factsOf(answer);
  state.facts = known;
  let words, kind = 'fail';
  if (result.status === 0) { words = t().done.trim(); kind = 'ok'; }
  /* An image with status 1: the input had errors; the first one, as the
     window program shows it. */
  else if (result.image) words = t().doneWithErrors.trim() + ' ' + known.firstError;
  /* No image and no fatal error: --strict refused it for its first error. */
  else words = t().failed.trim() + ' ' + (result.fatal ? known.fatalText : known.firstError);
  setStatus(`${format(t().run, state.runs)}: ${words} (${t().exitStatus} ${result.status})`, kind);

  /* Warnings about how the files combine. */
  const box = $('warnings');
  box.textContent = '';
  box.hidden = !warnings.length;
  for (const w of warnings) {
    box.append(el('p', { textContent: '⚠ ' + (w.kind === 'base'
      ? format(t().warnBase, w.file, w.from, hex8(w.address))
      : format(t().warnMix, w.files.join(', '))) }));
  }

  const fact = (term, value) => facts.append(el('dt', { textContent: term }), el('dd', { textContent: value }));
  /* A run without an image shows no facts: nothing of an earlier run, and
     nothing that could be taken for an image's. */
  if (result.image) {
    fact(t().fStatus, String(result.status));
    if (known.base !== null) fact(t().fBase, `0x${hex8(known.base)}`);
    if (known.lowest !== null) fact(t().fFirst, `0x${hex8(known.lowest)}`);
    if (known.highest !== null) fact(t().fLast, `0x${hex8(known.highest)}`);
    fact(t().fSize, `${result.image.length.toLocaleString()} ${t().bytes} (0x${hexN(result.image.length)})`);
  }
  if (result.image && known.storedText.length) fact(t().fStored, known.storedText.join('; '));

  const names = files.map((f) => f.name);
  if (result.image) {
    state.downloadName = outputName(names, args);
    link.href = blobUrl(result.image);
    link.download = state.downloadName;
    link.textContent = format(t().download, state.downloadName);
  } else {
    link.textContent = t().noOutput;
  }
  link.hidden = false;

  /* The run's text: standard error open, standard output folded. */
  const messages = $('messages');
  if (known.errorLines.length || known.outLines.length) messages.append(el('h3', { textContent: t().messagesHeading }));
  if (known.errorLines.length) {
    messages.append(el('h4', { className: 'visually-hidden', textContent: t().stderrHeading }),
      el('pre', { className: 'stderr', tabIndex: 0, textContent: readable(known.errorLines, known.errorsLeftOut) }));
  }
  if (known.outLines.length) {
    messages.append(el('details', {}, el('summary', { textContent: t().stdoutHeading }),
      el('pre', { className: 'stdout', tabIndex: 0, textContent: readable(known.outLines) })));
  }
  for (const pre of messages.querySelectorAll('pre')) pre.setAttribute('aria-label', pre.className === 'stderr' ? t().stderrHeading : t().stdoutHeading);
  buildImage();
  renderRegions();
  renderMap();
  renderHex();
}

/* The image and the run's ranges in it: the drawn segments come from the
   core's map of this run, padding is what of the image no data range holds. */
function buildImage() {
  const known = state.facts;
  if (!known || !known.image) return;
  const image = { start: known.base || 0, bytes: known.image, data: [] };
  const data = known.segments.filter((s) => s.kind === 'data').sort((a, b) => a.first - b.first);
  const marks = known.segments.filter((s) => s.kind !== 'data');
  for (const d of data) {
    const last = image.data[image.data.length - 1];
    if (last && d.first <= last.last + 1) last.last = Math.max(last.last, d.last);
    else image.data.push({ first: d.first, last: d.last });
  }
  /* An overlap names the file it wrote over: the earlier writer where the
     run says, else the data of another file there, or else its own. */
  for (const m of marks) {
    if (m.kind !== 'overlap') continue;
    if (m.earlierFile >= 0) { m.over = fileName(m.earlierFile); continue; }
    const under = data.filter((d) => d.first <= m.last && d.last >= m.first && d.file !== m.file);
    const other = under.length ? under[0] : null;
    m.over = fileName(other ? other.file : m.file);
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
  state.regions = regionsOf(image, known.stored);
}

/* The data in regions apart by REGION_GAP or more, clipped to the image;
   a stored value joins the region it lands in or the nearest one. */
function regionsOf(image, stored) {
  const end = image.start + image.bytes.length - 1;
  const regions = [];
  for (const d of image.data) {
    const first = Math.max(d.first, image.start), last = Math.min(d.last, end);
    if (first > last) continue;
    const previous = regions[regions.length - 1];
    if (previous && first - previous.last - 1 < REGION_GAP) { previous.last = last; previous.dataBytes += last - first + 1; }
    else regions.push({ first, last, dataBytes: last - first + 1, stored: false });
  }
  if (stored && regions.length) {
    const sLast = stored.address + stored.width / 8 - 1;
    const distance = (r) => (stored.address > r.last ? stored.address - r.last : r.first > sLast ? r.first - sLast : 0);
    const home = regions.reduce((best, r) => (distance(r) < distance(best) ? r : best), regions[0]);
    home.first = Math.max(image.start, Math.min(home.first, stored.address));
    home.last = Math.min(end, Math.max(home.last, sLast));
    home.stored = true;
  }
  return regions;
}

/* The options that make one region alone: the slot is the region's, and a
   region without the stored value drops the check and forced value options. */
function regionArguments(args, region) {
  const out = [];
  const drop = new Set(['-s', '-l', '-m', ...(region.stored ? [] : ['-k', '-C', '-r', '-f', '-F', '-E'])]);
  for (let i = 0; i < args.length;) {
    const option = OPTION[args[i]];
    const n = option && option.values ? option.values.length : option && option.select ? 1 : 0;
    if (!drop.has(args[i])) out.push(...args.slice(i, i + 1 + n));
    i += 1 + n;
  }
  return ['-s', hexN(region.first), '-l', hexN(region.last - region.first + 1), ...out];
}

/* Whether the region's own command line stores the same value as this
   run: a forced value always; a check value when its range (-r) lies in
   the region, not when it was computed over more of the image. */
function storedAlike(args, region) {
  if (args.includes('-F')) return true;
  const r = args.indexOf('-r');
  if (r < 0) return false;
  const [from, to] = [args[r + 1], args[r + 2]].map((v) => parseInt(String(v).replace(/^0x/i, ''), 16));
  return from >= region.first && to <= region.last;
}

function renderRegions() {
  const box = $('regions');
  const image = state.image;
  const known = state.facts;
  if (!image || !image.bytes.length) return;
  const dataBytes = state.regions.reduce((n, r) => n + r.dataBytes, 0);
  const mostlyPadding = image.bytes.length > MOSTLY_PADDING_SIZE && dataBytes < image.bytes.length * MOSTLY_PADDING_SHARE;
  const note = $('padding-note');
  if (mostlyPadding) {
    note.textContent = format(t().mostlyPadding, sizeText(image.bytes.length), sizeText(dataBytes),
      (100 * dataBytes) / image.bytes.length < 0.01 ? "< 0.01 %" : `${((100 * dataBytes) / image.bytes.length).toFixed(2)} %`);
    note.hidden = false;
  }
  box.append(el('h3', { id: 'regions-heading', textContent: t().regionsHeading }),
    el('p', { className: 'help', textContent: t().regionsNote }));
  if (known.truncated) {
    box.append(el('p', { className: 'note', textContent: t().regionsTruncated }));
    return;
  }
  const list = el('ol', { id: 'region-list' });
  const { args, files } = state.answer;
  const names = files.map((f) => f.name);
  const stem = outputName(names, args).replace(/\.[^.]*$/, '');
  const extension = outputName(names, args).slice(stem.length);
  for (const r of state.regions) {
    const li = el('li', {}, el('span', { textContent: format(t().regionRange, hex8(r.first), hex8(r.last), (r.last - r.first + 1).toLocaleString()) }));
    if (r.stored) li.append(' ', el('span', { className: 'help', textContent: `(${t().regionStored})` }));
    if (mostlyPadding) {
      const name = `${stem}-${hex8(r.first)}${extension}`;
      const a = el('a', { href: blobUrl(image.bytes.subarray(r.first - image.start, r.last - image.start + 1)),
        download: name, textContent: format(t().regionDownload, name), className: 'region-download' });
      const command = el('code', { textContent: commandLine(regionArguments(args, r), names) });
      command.setAttribute('aria-label', `${t().regionCommand}: ${command.textContent}`);
      li.append(el('br'), a, command);
      if (r.stored && !storedAlike(args, r))
        li.append(el('p', { className: 'help region-differs', textContent: t().regionCheckDiffers }));
    }
    list.append(li);
  }
  box.append(list);
}

/* ------------------------------------------------------------------------
 * Memory map: the image's addresses left to right, either linear or with
 * every gap of REGION_GAP or more drawn as a short break, so that small
 * regions far apart both show.
 * ---------------------------------------------------------------------- */

const COLOURS = { padding: '#d9dde3', overlap: '#c62828', skipped: '#b35900' };
const BREAK_PX = 18;
const MIN_SPAN_PX = 28;
const ROWS = { padding: [8, 30], data: [8, 30], overlap: [42, 10], skipped: [54, 10] };

/* The axis as pieces: { first, last, gap, x, w }. */
function mapPieces(width) {
  const image = state.image;
  let low = image.start, high = image.start + Math.max(image.bytes.length, 1) - 1;
  for (const s of state.drawn) { low = Math.min(low, s.first); high = Math.max(high, s.last); }
  const pieces = [];
  if ($('map-scale').value === 'broken') {
    let at = low;
    const lastSpan = () => (pieces.length && !pieces[pieces.length - 1].gap ? pieces[pieces.length - 1] : null);
    for (const s of state.drawn.filter((d) => d.kind !== 'padding').sort((x, y) => x.first - y.first)) {
      if (s.last < at) continue;
      const first = Math.max(s.first, at);
      if (first - at >= REGION_GAP) pieces.push({ first: at, last: first - 1, gap: true }, { first, last: s.last, gap: false });
      else if (lastSpan()) lastSpan().last = s.last;
      else pieces.push({ first: at, last: s.last, gap: false });
      at = s.last + 1;
    }
    if (at <= high) {
      if (high - at + 1 >= REGION_GAP && pieces.length) pieces.push({ first: at, last: high, gap: true });
      else if (lastSpan()) lastSpan().last = high;
      else pieces.push({ first: at, last: high, gap: false });
    }
  }
  if (!pieces.length) pieces.push({ first: low, last: high, gap: false });
  const gaps = pieces.filter((p) => p.gap).length;
  const spansOnly = pieces.filter((p) => !p.gap);
  const total = spansOnly.reduce((n, p) => n + (p.last - p.first + 1), 0);
  const room = Math.max(0, width - gaps * BREAK_PX - spansOnly.length * MIN_SPAN_PX);
  let x = 0;
  for (const p of pieces) {
    p.x = x;
    p.w = p.gap ? BREAK_PX : (spansOnly.length === 1 ? width - gaps * BREAK_PX : MIN_SPAN_PX + room * (p.last - p.first + 1) / total);
    x += p.w;
  }
  return pieces;
}

function xOf(pieces, address) {
  for (const p of pieces) {
    if (address >= p.first && address <= p.last + 1 && (address <= p.last || p === pieces[pieces.length - 1]))
      return p.x + ((address - p.first) / (p.last - p.first + 1)) * p.w;
  }
  return address < pieces[0].first ? 0 : pieces[pieces.length - 1].x + pieces[pieces.length - 1].w;
}

function addressAt(pieces, px) {
  for (const p of pieces) {
    if (px >= p.x && px < p.x + p.w) return Math.min(p.last, Math.floor(p.first + ((px - p.x) / p.w) * (p.last - p.first + 1)));
  }
  const last = pieces[pieces.length - 1];
  return px < 0 ? pieces[0].first : last.last;
}

const kindName = (kind) => t()['map' + kind[0].toUpperCase() + kind.slice(1)];

function segmentColour(s) { return s.kind === 'data' ? fileColour(s.file) : COLOURS[s.kind]; }

function renderMap() {
  const canvas = $('map');
  const legend = $('map-legend');
  legend.textContent = '';
  const swatch = (colour, text) => legend.append(el('span', {}, el('i', { style: `background:${colour}` }), text));
  const files = state.answer ? state.answer.files : [];
  if (files.length > 1) files.forEach((f, i) => swatch(fileColour(i), `${kindName('data')}: ${f.name}`));
  else swatch(fileColour(0), kindName('data'));
  for (const k of ['padding', 'overlap', 'skipped']) swatch(COLOURS[k], kindName(k));
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(200, canvas.clientWidth || 1000);
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(96 * ratio);
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, width, 96);
  const note = $('map-note');
  note.textContent = '';
  canvas.setAttribute('aria-label', t().mapNothing);
  if (!state.image) return;
  if (!state.image.bytes.length) { note.textContent = t().mapEmpty; return; }
  if (state.facts.truncated) note.textContent = t().mapTruncated;
  const pieces = mapPieces(width);
  const regions = state.regions;
  if (regions.length) {
    canvas.setAttribute('aria-label', format(t().mapLabel, regions.length, hex8(regions[0].first), hex8(regions[regions.length - 1].last)));
    canvas.setAttribute('aria-describedby', 'regions');
  }
  for (const kind of ['padding', 'data', 'overlap', 'skipped']) {
    const [y, h] = ROWS[kind];
    for (const s of state.drawn) {
      if (s.kind !== kind) continue;
      g.fillStyle = segmentColour(s);
      const x0 = xOf(pieces, s.first);
      g.fillRect(x0, y, Math.max(1.5, xOf(pieces, s.last + 1) - x0), h);
    }
  }
  /* The breaks: the gap's padding left out, marked by two slants. */
  for (const p of pieces.filter((q) => q.gap)) {
    g.clearRect(p.x, 0, p.w, 66);
    g.strokeStyle = '#4a5561';
    g.lineWidth = 1.5;
    for (const dx of [5, 11]) {
      g.beginPath();
      g.moveTo(p.x + dx - 3, 40);
      g.lineTo(p.x + dx + 3, 6);
      g.stroke();
    }
  }
  if (state.mapFocus >= 0 && state.drawn[state.mapFocus]) {
    const s = state.drawn[state.mapFocus];
    const [y, h] = ROWS[s.kind];
    const x0 = xOf(pieces, s.first);
    g.strokeStyle = '#1d232b';
    g.lineWidth = 2;
    g.strokeRect(x0 - 2, y - 2, Math.max(1.5, xOf(pieces, s.last + 1) - x0) + 4, h + 4);
  }
  drawAxis(g, pieces, width);
}

/* Ticks at round addresses (linear) or at each piece's start (broken),
   labels kept apart. */
function drawAxis(g, pieces, width) {
  g.fillStyle = '#1d232b';
  g.fillRect(0, 70, width, 1);
  g.font = '11px ui-monospace, Consolas, monospace';
  const labelWidth = g.measureText('00000000').width + 10;
  const ticks = [];
  const low = pieces[0].first, high = pieces[pieces.length - 1].last;
  if (pieces.length === 1) {
    const most = Math.max(1, Math.floor(width / labelWidth));
    let step = 1;
    while ((high - low + 1) / step > most) step *= 2;
    ticks.push(low);
    for (let a = Math.ceil(low / step) * step; a <= high; a += step) if (a !== low) ticks.push(a);
  } else {
    for (const p of pieces) if (!p.gap) ticks.push(p.first);
  }
  ticks.push(high + 1);
  let lastRight = -Infinity;
  ticks.forEach((a, i) => {
    const px = Math.min(width - 1, xOf(pieces, Math.min(a, high + 1)));
    g.fillRect(px, 70, 1, 5);
    const final = i === ticks.length - 1;
    const text = hex8(final ? high : a);
    const left = final ? Math.max(px - labelWidth + 10, 0) : Math.min(px, width - labelWidth + 10);
    if (left < lastRight && !final) return;
    if (final && left < lastRight) return;
    g.textAlign = 'left';
    g.fillText(text, left, 88);
    lastRight = left + labelWidth;
  });
}

function describeSegment(s) {
  const size = s.last - s.first + 1;
  let text = `${kindName(s.kind)} ${hex8(s.first)}–${hex8(s.last)} (${size.toLocaleString()} ${t().bytes})`;
  if (s.source) text += `\n${s.kind === 'overlap' && s.over ? format(t().overlapOf, s.source, s.over) : s.source}`;
  return text;
}

const canvas = $('map');
function showTip(text, px, py) {
  const tip = $('map-tip');
  tip.textContent = text;
  const box = canvas.getBoundingClientRect();
  tip.style.left = `${Math.max(0, Math.min(px + 12, box.width - tip.offsetWidth))}px`;
  tip.style.top = `${py + 14}px`;
}
canvas.addEventListener('mousemove', (event) => {
  if (!state.image || !state.image.bytes.length) { $('map-tip').textContent = ''; return; }
  const box = canvas.getBoundingClientRect();
  const pieces = mapPieces(box.width);
  const px = event.clientX - box.left;
  const address = addressAt(pieces, px);
  const slack = Math.max(1, addressAt(pieces, px + 2) - address); /* thin marks stay reachable */
  const row = event.clientY - box.top;
  const kinds = row >= 40 && row < 53 ? ['overlap'] : row >= 53 && row < 68 ? ['skipped'] : ['data', 'padding'];
  const hit = state.drawn.filter((s) => kinds.includes(s.kind) && s.first <= address + slack && s.last + slack >= address);
  showTip(`0x${hex8(address)}` + hit.slice(0, 4).map((s) => '\n' + describeSegment(s)).join(''), px, row);
});
canvas.addEventListener('mouseleave', () => { if (document.activeElement !== canvas) $('map-tip').textContent = ''; });
canvas.addEventListener('click', (event) => {
  if (!state.image) return;
  const box = canvas.getBoundingClientRect();
  scrollHexTo(addressAt(mapPieces(box.width), event.clientX - box.left));
});
/* The keyboard's path: arrows step through the segments, Enter shows one in
   the hex view; the tip (a live region) says what is under the cursor. */
canvas.addEventListener('keydown', (event) => {
  if (!state.drawn.length) return;
  const n = state.drawn.length;
  let i = state.mapFocus;
  if (event.key === 'ArrowRight' || event.key === 'ArrowDown') i = Math.min(n - 1, i + 1);
  else if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') i = Math.max(0, i - 1);
  else if (event.key === 'Home') i = 0;
  else if (event.key === 'End') i = n - 1;
  else if (event.key === 'Enter' || event.key === ' ') { if (i >= 0) scrollHexTo(state.drawn[i].first); event.preventDefault(); return; }
  else return;
  event.preventDefault();
  focusSegment(i);
});
canvas.addEventListener('focus', () => { if (state.drawn.length) focusSegment(Math.max(0, state.mapFocus)); });
canvas.addEventListener('blur', () => { $('map-tip').textContent = ''; });
function focusSegment(i) {
  state.mapFocus = i;
  renderMap();
  const s = state.drawn[i];
  const pieces = mapPieces(canvas.getBoundingClientRect().width);
  showTip(describeSegment(s), xOf(pieces, s.first), ROWS[s.kind][0] + ROWS[s.kind][1]);
}
$('map-scale').addEventListener('change', () => renderMap());
let resizeFrame = 0;
window.addEventListener('resize', () => {
  cancelAnimationFrame(resizeFrame);
  resizeFrame = requestAnimationFrame(() => { renderMap(); renderHex(true); });
});

/* ------------------------------------------------------------------------
 * Hex view: as many bytes a row as the box is wide (16, 8 or 4); only the
 * rows in sight exist; a tall spacer gives the scroll bar its length,
 * scaled down where the image has more rows than a page can be tall.
 * ---------------------------------------------------------------------- */

const ROW_HEIGHT = 18;
const SPACER_MAX = 8000000;
let rowBytes = 16;

function fitRowBytes() {
  const view = $('hex-view');
  const g = document.createElement('canvas').getContext('2d');
  g.font = getComputedStyle($('hex-rows')).font;
  const char = g.measureText('0').width || 8;
  const padding = parseFloat(getComputedStyle($('hex-rows')).paddingLeft) || 0;
  const columns = Math.floor((view.clientWidth - 2 * padding) / char);
  for (const n of [16, 8, 4]) if (11 + 4 * n + (n > 8 ? 1 : 0) <= columns) return n;
  return 4;
}

function hexRows() { return state.image ? Math.ceil(state.image.bytes.length / rowBytes) : 0; }

/* Columns of monospace text: a Chinese character takes two. */
const columnsOf = (text) => Array.from(text).reduce((n, c) => n + (c.charCodeAt(0) > 0x2e80 ? 2 : 1), 0);
const padColumns = (text, n) => text + ' '.repeat(Math.max(1, n - columnsOf(text)));

function renderHex(keepPlace) {
  const first = keepPlace && state.image ? state.image.start + firstVisibleRow() * rowBytes : null;
  rowBytes = fitRowBytes();
  $('hex-head').textContent = padColumns(t().hexAddress, 10) + padColumns(t().hexBytes, 3 * rowBytes + (rowBytes > 8 ? 2 : 1)) + t().hexText;
  const rows = hexRows();
  $('hex-spacer').style.height = `${Math.min(rows * ROW_HEIGHT, SPACER_MAX)}px`;
  if (first !== null) { scrollHexTo(first); return; }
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
    const offset = row * rowBytes;
    let hexPart = '', textPart = '';
    for (let i = 0; i < rowBytes; i++) {
      if (offset + i >= bytes.length) { hexPart += '   '; continue; }
      const b = bytes[offset + i];
      const cell = b.toString(16).toUpperCase().padStart(2, '0');
      const ch = b >= 32 && b < 127 ? esc(b) : '.';
      if (isData(start + offset + i)) { hexPart += cell + ' '; textPart += ch; }
      else { hexPart += `<span class="pad">${cell}</span> `; textPart += `<span class="pad">${ch}</span>`; }
      if (i === 7 && rowBytes > 8) hexPart += ' ';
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
  const row = Math.max(0, Math.min(rows - 1, Math.floor((address - state.image.start) / rowBytes)));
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
  drawnRanges: () => state.drawn.map((s) => ({ kind: s.kind, first: s.first, last: s.last, source: s.source || null,
    file: s.file === undefined ? null : s.file, over: s.over || null })),
  /* The data regions: first and last address, and whether the stored value is in it. */
  regions: () => state.regions.map((r) => ({ ...r })),
  /* The bytes in a row of the hex view. */
  hexRowBytes: () => rowBytes,
  setOptions: setOptionArguments,
  options: optionArguments,
};
