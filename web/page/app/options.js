/*
 * options.js - the controls of the options: the jobs in words first,
 * every other option under "All options". Each flag has one set of
 * controls; the check value's method list is a view on -k and -C. The
 * controls read and written as the console tool's arguments.
 */
'use strict';

const flagTag = (...flags) => el('code', { className: 'flag', textContent: flags.join(' ') });

/* The controls of one option's values, each with its own visible label. */
function valueFields(option) {
  const fields = el('div', { className: 'fields' });
  if (option.select) {
    const select = el('select', { id: optionId(option.flag) });
    const choices =
      option.select === 'method'
        ? [['', t().none], ...METHODS.map(([v, name]) => [v, `${v}: ${name}`])]
        : [
            ['', t().defaultValue],
            ['0', t().little],
            ['1', t().big],
          ];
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
      for (const [value, label] of [
        ['', t().unset],
        ['t', t().yes],
        ['f', t().no],
      ])
        control.add(new Option(label, value));
    } else {
      control = el('input', { type: 'text', id, placeholder, spellcheck: false });
      control.setAttribute('autocapitalize', 'off');
    }
    fields.append(
      el(
        'label',
        { className: 'field', htmlFor: id },
        el('span', { textContent: t()[key] }),
        control,
      ),
    );
  });
  return fields;
}

function checkbox(flag, labelKey) {
  const box = el('input', { type: 'checkbox', id: optionId(flag) });
  return el(
    'label',
    { className: 'check-row', htmlFor: box.id },
    box,
    el('span', { textContent: t()[labelKey] }),
    flagTag(flag),
  );
}

function task(titleKey, flags, helpKey, ...content) {
  const fieldset = el('fieldset', { className: 'task' });
  const help = helpKey
    ? el('p', { className: 'help', id: 'help-' + titleKey, textContent: t()[helpKey] })
    : null;
  fieldset.append(el('legend', {}, t()[titleKey], flagTag(...flags)), ...content, help);
  if (help) fieldset.setAttribute('aria-describedby', help.id);
  return fieldset;
}

function checkKindSelect() {
  const select = el('select', { id: 'check-kind' });
  select.add(new Option(t().checkNone, ''));
  const sums = el('optgroup', { label: t().checkChecksums });
  for (const [v, name] of METHODS)
    if (!['2', '3', '4'].includes(v)) sums.append(new Option(`${name} (-k ${v})`, 'k' + v));
  const crcs = el('optgroup', { label: t().checkCrcs });
  CRC_PRESETS.forEach((p, i) => crcs.append(new Option(p.name, 'p' + i)));
  select.append(sums, crcs, new Option(t().checkCustom, 'custom'));
  select.onchange = () => {
    applyCheckKind(select.value);
    renderCommand();
  };
  return el(
    'label',
    { className: 'field', htmlFor: select.id },
    el('span', { textContent: t().checkKind }),
    select,
  );
}

/* Every control drawn anew (in the page's language), keeping what they
   held and whether "All options" was open. */
function buildOptions() {
  const form = $('options');
  const saved = $(optionId('-c')) ? optionArguments() : PAGE_DEFAULTS;
  const openAll = $('all-options').open;
  buildTasks();
  const groups = $('all-groups');
  groups.textContent = '';
  for (const [group, flags] of ALL_OPTION_GROUPS) {
    const legend = el('legend', { textContent: t()[group] });
    groups.append(el('fieldset', {}, legend, ...flags.map(optionRow)));
  }
  $('all-options').open = openAll;
  setOptionArguments(saved);
  form.oninput = form.onchange = (event) => {
    if (event.target.id !== 'check-kind') syncCheckKind();
    renderCommand();
  };
}

/* The jobs in words: the pad byte, the slot, the check value, the checks. */
function buildTasks() {
  const tasks = $('tasks');
  tasks.textContent = '';
  const atEnd = el('button', { type: 'button', id: 'check-at-end', textContent: t().checkAtEnd });
  const atEndNote = el('span', { className: 'help', id: 'check-at-end-note', role: 'status' });
  atEnd.onclick = checkAtEndOfSlot;
  const checkWhere = el('div', { className: 'fields' });
  for (const flag of ['-f', '-r']) checkWhere.append(...valueFields(OPTION[flag]).children);
  const checkKind = el('div', { className: 'fields' }, checkKindSelect());
  const slot = valueFields(OPTION['-s']);
  slot.append(...valueFields(OPTION['-l']).children);
  const help = (key) => el('p', { className: 'help', textContent: t()[key] });
  tasks.append(
    task('padByte', ['-p'], 'padHelp', valueFields(OPTION['-p'])),
    task('slot', ['-s', '-l'], 'slotHelp', slot),
    task(
      'check',
      ['-k', '-C', '-f', '-r'],
      'checkHelp',
      el('div', {}, checkKind, checkWhere),
      el('p', { className: 'fields' }, atEnd, atEndNote),
    ),
    el(
      'div',
      { className: 'task' },
      checkbox('-c', 'verify'),
      help('verifyHelp'),
      checkbox('--strict', 'strict'),
      help('strictHelp'),
    ),
  );
}

/* One option under "All options": a tick, or its values' controls, with
   its help; -k with the button that shows the tool's list of methods. */
function optionRow(flag) {
  const option = OPTION[flag];
  const help = el('p', { className: 'help', textContent: t()['h_' + flag[1]] });
  if (!option.values && !option.select)
    return el('div', { className: 'task' }, checkbox(flag, 'o_' + flag[1]), help);
  const title = el('div', { className: 'task-title' }, t()['o_' + flag[1]], flagTag(flag));
  const div = el('div', { className: 'task' }, title, valueFields(option), help);
  if (flag === '-k') {
    const more = el('button', { type: 'button', textContent: t().helpMethods });
    more.setAttribute('aria-expanded', 'false');
    more.setAttribute('aria-controls', 'method-list');
    more.onclick = () => showMethods(more);
    div.append(
      el('p', {}, more, ' ', flagTag('-d')),
      el('pre', { id: 'method-list', hidden: true }),
    );
  }
  return div;
}

const sameNumber = (a, b) =>
  /^[0-9a-f]+$/i.test(a) && /^[0-9a-f]+$/i.test(b)
    ? parseInt(a, 16) === parseInt(b, 16)
    : a.toLowerCase() === b.toLowerCase();

/* The method list's entry for what -k and -C hold now. */
function syncCheckKind() {
  const k = $(optionId('-k')).value;
  const c = [0, 1, 2, 3, 4].map((i) => $(optionId('-C', i)).value.trim());
  let kind = 'custom';
  if (k === '' && c.every((v) => v === '')) kind = '';
  else if (['0', '1', '5'].includes(k) && c.every((v) => v === '')) kind = 'k' + k;
  else {
    const i = CRC_PRESETS.findIndex(
      (p) => p.args[1] === k && p.args.slice(3, 8).every((v, j) => sameNumber(v, c[j])),
    );
    if (i >= 0) kind = 'p' + i;
  }
  $('check-kind').value = kind;
}

function applyCheckKind(kind) {
  if (kind === 'custom') {
    $('all-options').open = true;
    $(optionId('-k')).focus();
    return;
  }
  let k = '',
    c = ['', '', '', '', ''];
  if (kind[0] === 'k') k = kind.slice(1);
  if (kind[0] === 'p') {
    const args = CRC_PRESETS[Number(kind.slice(1))].args;
    k = args[1];
    c = args.slice(3, 8);
  }
  $(optionId('-k')).value = k;
  c.forEach((v, i) => {
    $(optionId('-C', i)).value = v;
  });
}

/* The check value in the last bytes of the slot, computed over the rest. */
function checkAtEndOfSlot() {
  const start = parseInt($(optionId('-s')).value.replace(/^0x/i, ''), 16);
  const length = parseInt($(optionId('-l')).value.replace(/^0x/i, ''), 16);
  const note = $('check-at-end-note');
  if (Number.isNaN(start) || Number.isNaN(length)) {
    note.textContent = t().checkAtEndNeeds;
    return;
  }
  note.textContent = '';
  if ($('check-kind').value === '') {
    const crc32 = CRC_PRESETS.findIndex((p) => p.name === 'CRC-32/ISO-HDLC');
    $('check-kind').value = crc32 >= 0 ? 'p' + crc32 : 'k0';
    applyCheckKind($('check-kind').value);
  }
  const width = checkValueSize($(optionId('-k')).value);
  const at = (start + length - width) >>> 0;
  $(optionId('-f')).value = hexN(at);
  $(optionId('-r', 0)).value = hexN(start);
  $(optionId('-r', 1)).value = hexN((at - 1) >>> 0);
  renderCommand();
}

async function showMethods(button) {
  const list = $('method-list');
  if (!list.hidden) {
    list.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    return;
  }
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
    if (!option.values && !option.select) {
      $(optionId(option.flag)).checked = at >= 0;
      continue;
    }
    if (option.select) {
      $(optionId(option.flag)).value = at >= 0 ? args[at + 1] : '';
      continue;
    }
    option.values.forEach((_, i) => {
      $(valueId(option, i)).value = at >= 0 ? args[at + 1 + i] || '' : '';
    });
  }
  syncCheckKind();
  renderCommand();
}
