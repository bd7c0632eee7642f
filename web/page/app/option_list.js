/*
 * option_list.js - the options the page offers, in the command line's
 * order, with the label key and the placeholder of each value, and the
 * check methods' names (their value sizes come from the module).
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

/* Every option with values: the label key and the placeholder of each.
   The order is the command line's (-k must come before -C). */
const OPTIONS = [
  { flag: '-s', values: [['slotStart', '08000000']] },
  { flag: '-l', values: [['slotLength', '4000']] },
  { flag: '-m', values: [['o_m', '1000']] },
  { flag: '-p', values: [['v_byte', 'FF']] },
  { flag: '-t', values: [['o_t', '08000000']] },
  { flag: '-T', values: [['o_T', '0803FFFF']] },
  { flag: '-a' },
  { flag: '-w' },
  { flag: '-c' },
  /* The console tool's --strict, the typed call's strict (convert() takes
     it among the options): off unless ticked. */
  { flag: '--strict' },
  { flag: '-k', select: 'method' },
  {
    flag: '-C',
    values: [
      ['v_poly', '04C11DB7'],
      ['v_init', 'FFFFFFFF'],
      ['v_refin', BOOLEAN],
      ['v_refout', BOOLEAN],
      ['v_xorout', 'FFFFFFFF'],
    ],
  },
  {
    flag: '-r',
    values: [
      ['checkFrom', '08000000'],
      ['checkTo', '08003FFB'],
    ],
  },
  { flag: '-f', values: [['checkAt', '08003FFC']] },
  {
    flag: '-F',
    values: [
      ['v_address', '08000100'],
      ['v_value', '0203'],
    ],
  },
  { flag: '-E', select: 'endian' },
  { flag: '-e', values: [['o_e', 'bin']] },
  { flag: '-v' },
];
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
