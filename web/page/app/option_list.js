/*
 * option_list.js - the options the page offers, in the command line's
 * order, with the label key and the placeholder of each value (the letters
 * and their value counts come from the module's table, OPTION_TABLE, which
 * the build puts in), and the check methods' names (their value sizes come
 * from the module).
 */
'use strict';

/* The check methods (-k) by number, with the page's name of each. */
const METHODS = [
  ['0', 'Checksum 8-bit'],
  ['1', 'Checksum 16-bit (16-bit words)'],
  ['2', 'CRC8'],
  ['3', 'CRC16'],
  ['4', 'CRC32'],
  ['5', 'Checksum 16-bit (bytes)'],
];
/* The bytes the check value of a method (-k's value) takes, as the module
   says; 4 where no method is chosen yet. */
const checkValueSize = (method) =>
  method === '' ? 4 : CORE_FACTS.checkValueSizes[Number(method)] || 4;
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
  ['-a', {}],
  ['-w', {}],
  ['-c', {}],
  /* The console tool's --strict, the typed call's strict (convert() takes
     it among the options): off unless ticked. */
  ['--strict', {}],
  ['-k', { select: 'method' }],
  [
    '-C',
    {
      values: [
        ['v_poly', '04C11DB7'],
        ['v_init', 'FFFFFFFF'],
        ['v_refin', BOOLEAN],
        ['v_refout', BOOLEAN],
        ['v_xorout', 'FFFFFFFF'],
      ],
    },
  ],
  [
    '-r',
    {
      values: [
        ['checkFrom', '08000000'],
        ['checkTo', '08003FFB'],
      ],
    },
  ],
  ['-f', { values: [['checkAt', '08003FFC']] }],
  [
    '-F',
    {
      values: [
        ['v_address', '08000100'],
        ['v_value', '0203'],
      ],
    },
  ],
  ['-E', { select: 'endian' }],
  ['-e', { values: [['o_e', 'bin']] }],
  ['-v', {}],
  ['-b', null],
  ['-d', null],
];

/* Every option with controls, in the page's order: { flag, values?,
   select? }. A letter of the module's table without facts here, or one
   whose controls take another number of values than the core, is a page
   out of step with its module, and says so instead of writing a command
   line the core would read otherwise. */
function optionList(table, facts) {
  const counts = new Map(table.map((row) => [row.flag, row.values]));
  const missing = table.filter((row) => !facts.some(([flag]) => flag === row.flag));
  if (missing.length)
    throw new Error('page: no controls for ' + missing.map((row) => row.flag).join(' '));
  return facts
    .filter(([, ui]) => ui)
    .map(([flag, ui]) => {
      const count = flag.startsWith('--') ? 0 : counts.get(flag);
      const shown = ui.select ? 1 : ui.values ? ui.values.length : 0;
      if (count !== shown)
        throw new Error(`page: ${flag} takes ${count} values, its controls ${shown}`);
      return { flag, ...ui };
    });
}
const OPTIONS = optionList(OPTION_TABLE, OPTION_FACTS);
const OPTION = Object.fromEntries(OPTIONS.map((o) => [o.flag, o]));
const optionId = (flag, i) => 'opt' + flag + (i === undefined ? '' : '-' + i);
const valueId = (option, i) => optionId(option.flag, option.values.length > 1 ? i : undefined);
/* The groups of "All options", each with its options in the order shown
   (the jobs above show -p, -s, -l, -k, -C, -f, -r, -c and --strict). */
const ALL_OPTION_GROUPS = [
  ['groupRange', ['-m', '-t', '-T']],
  ['groupAddressing', ['-a', '-w']],
  ['groupChecks', ['-k', '-C', '-F', '-E']],
  ['groupOutput', ['-e', '-v']],
];
/* What the page starts with: record checksums are verified. */
const PAGE_DEFAULTS = ['-c'];
