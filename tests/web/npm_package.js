#!/usr/bin/env node
/*
 * npm_package.js - the npm package as a JavaScript project gets it: installed
 * from its tarball into a scratch project (offline), then its vorlaxe bin
 * and its convert() held against the native tool on the tool-case table
 * (tests/cli/cases, the same table the native tool's tests read), and both
 * under an address-space limit, and the bin interrupted by a signal.
 *
 *   node npm_package.js TARBALL NATIVE_TOOL CASES_DIR
 */
'use strict';
const assert = require('assert/strict');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [tarball, nativeTool, casesDir] = process.argv.slice(2).map((p) => path.resolve(p));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlaxe-npm-'));
let failures = 0;

function check(name, body) {
  try {
    body();
  } catch (error) {
    failures++;
    console.log(`FAIL ${name}\n${error.message}`);
    return;
  }
  console.log(`ok   ${name}`);
}

async function checkAsync(name, body) {
  try {
    await body();
  } catch (error) {
    failures++;
    console.log(`FAIL ${name}\n${error.message}`);
    return;
  }
  console.log(`ok   ${name}`);
}

function tree(root) {
  const files = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile())
        files[path.relative(root, full)] = fs.readFileSync(full).toString('latin1');
    }
  };
  if (fs.existsSync(root)) walk(root);
  return files;
}

function run(argv, cwd, stdinFile) {
  const r = spawnSync(argv[0], argv.slice(1), {
    cwd,
    input: stdinFile ? fs.readFileSync(stdinFile) : Buffer.alloc(0),
    maxBuffer: 1 << 30,
  });
  if (r.error) throw r.error;
  return {
    status: r.status,
    stdout: r.stdout.toString('latin1'),
    stderr: r.stderr.toString('latin1'),
  };
}

/* ---- install ---------------------------------------------------------- */

const project = path.join(scratch, 'project');
fs.mkdirSync(project);
fs.writeFileSync(
  path.join(project, 'package.json'),
  JSON.stringify({ name: 'scratch', private: true }),
);
const install = spawnSync(
  'npm',
  [
    'install',
    '--offline',
    '--no-audit',
    '--no-fund',
    '--cache',
    path.join(scratch, 'npm-cache'),
    tarball,
  ],
  { cwd: project, encoding: 'utf8' },
);
assert.equal(
  install.status,
  0,
  `npm install --offline failed:\n${install.stdout}${install.stderr}`,
);
const installed = path.join(project, 'node_modules', 'vorlaxe');
const bin = path.join(project, 'node_modules', '.bin', 'vorlaxe');

check('the package installs offline with no runtime dependencies', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.deepEqual(Object.keys(manifest.dependencies || {}), []);
  assert.deepEqual(
    fs.readdirSync(path.join(project, 'node_modules')).filter((n) => !n.startsWith('.')),
    ['vorlaxe'],
  );
  assert.ok(fs.existsSync(path.join(installed, 'index.d.ts')));
});

check('the package says MIT and ships the terms of the source tree', () => {
  const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
  assert.equal(manifest.license, 'MIT');
  assert.equal(
    fs.readFileSync(path.join(installed, 'LICENSE'), 'utf8'),
    fs.readFileSync(path.join(__dirname, '..', '..', 'LICENSE'), 'utf8'),
  );
});

const { convert, crcCatalogue } = require(installed);

/* ---- the tool-case table ---------------------------------------------- */

/* Every run of the table: a case folder, or each rows/ROW/ of one, which
   runs over the folder's in/ (see tests/cli/cli_cases.cpp). Runs with a
   special set-up (devices, links, limits, a read-only folder) need the
   native runner's preparations; the plain ones are the table. */
const byName = (a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
const cases = fs
  .readdirSync(casesDir)
  .filter((n) => fs.statSync(path.join(casesDir, n)).isDirectory())
  .flatMap((n) => {
    const folder = path.join(casesDir, n),
      inDir = path.join(folder, 'in'),
      rows = path.join(folder, 'rows');
    if (!fs.existsSync(rows)) return [{ name: n, dir: folder, inDir }];
    return fs
      .readdirSync(rows)
      .filter((r) => fs.statSync(path.join(rows, r)).isDirectory())
      .map((r) => ({ name: `${n}/${r}`, dir: path.join(rows, r), inDir }));
  })
  .filter((c) => !fs.existsSync(path.join(c.dir, 'setup')))
  .sort(byName);
/* One argument a line, as the native tests read them (an empty line is an empty argument). */
const lines = (text) =>
  text === '' ? [] : text.split('\n').slice(0, text.endsWith('\n') ? -1 : undefined);

/* The bin against the table's expectations, which are the native tool's. */
for (const { name, dir, inDir } of cases) {
  check(`bin: ${name}`, () => {
    const work = fs.mkdtempSync(path.join(scratch, 'case-'));
    if (fs.existsSync(inDir)) fs.cpSync(inDir, work, { recursive: true });
    const before = tree(work);
    const args = lines(fs.readFileSync(path.join(dir, 'args'), 'utf8'));
    const stdinFile = fs.existsSync(path.join(dir, 'stdin')) ? path.join(dir, 'stdin') : null;
    const got = run([bin, ...args], work, stdinFile);
    const left = {};
    for (const [file, bytes] of Object.entries(tree(work)))
      if (before[file] !== bytes) left[file] = bytes;
    assert.equal(got.status, Number(fs.readFileSync(path.join(dir, 'status'), 'utf8')), 'status');
    assert.equal(
      got.stdout,
      fs.readFileSync(path.join(dir, 'stdout')).toString('latin1'),
      'stdout',
    );
    assert.equal(
      got.stderr,
      fs.readFileSync(path.join(dir, 'stderr')).toString('latin1'),
      'stderr',
    );
    assert.deepEqual(left, tree(path.join(dir, 'out')), 'files left');
    if (args.includes('--json')) {
      const report = JSON.parse(Buffer.from(got.stdout, 'latin1').toString('utf8'));
      assert.equal(report.version, '2.5.0');
      assert.equal(
        report.diagnostics.map((d) => d.text).join(''),
        Buffer.from(got.stderr, 'latin1').toString('utf8'),
        'diagnostics are stderr',
      );
    }
  });
}

/* convert() against the native tool run on the case's input as app.hex
   with -b and the case's options: the library's contract. */
async function convertCases() {
  for (const { name, dir, inDir } of cases) {
    const args = lines(fs.readFileSync(path.join(dir, 'args'), 'utf8'));
    const input = args.length ? path.join(inDir, args[args.length - 1]) : null;
    if (!input || !fs.existsSync(input) || !fs.statSync(input).isFile())
      continue; /* no bytes to hand over */
    /* Other files beside the input shape where the tool may write, which
       the library (writing no file) does not depend on; the old output a
       failing run keeps (app.bin) is none of them. */
    if (fs.readdirSync(inDir).filter((f) => f !== 'app.bin').length !== 1) continue;
    const options = args.slice(0, -1).filter((a) => a !== '-b');
    /* Long options are the console tool's alone: convert() reads the
       letters, the CRCs by name, and --strict, which it takes as the typed
       call's strict. */
    if (
      options.some(
        (a) =>
          a.length > 2 && a.startsWith('--') && a !== '--strict' && !/^--crc(=|-at-end$|$)/.test(a),
      )
    )
      continue;
    const strict = options.includes('--strict');
    await checkAsync(`convert: ${name}`, async () => {
      const work = fs.mkdtempSync(path.join(scratch, 'native-'));
      fs.copyFileSync(input, path.join(work, 'app.hex'));
      const native = run([nativeTool, '-b', ...options, 'app.hex'], work, null);
      const made = Object.keys(tree(work)).filter((f) => f !== 'app.hex');
      assert.ok(made.length <= 1, `native left ${made}`);
      const got = await convert(new Uint8Array(fs.readFileSync(input)), options);
      assert.equal(got.status, native.status, 'status');
      assert.equal(got.stdout, native.stdout, 'stdout');
      assert.equal(got.stderr, native.stderr, 'stderr');
      assert.equal(
        got.diagnostics.map((d) => d.text).join(''),
        got.stderr,
        'diagnostics are stderr',
      );
      /* Errors under --strict leave no image, without a fatal one. */
      assert.equal(got.fatal, !made.length && !(strict && got.status === 1), 'fatal');
      if (made.length)
        assert.deepEqual(
          Buffer.from(got.image),
          fs.readFileSync(path.join(work, made[0])),
          'image',
        );
      else assert.equal(got.image, null, 'image');
    });
  }
}

/* How many values each letter option takes, read off the usage text the
   table holds (its "[value]" groups), so that a merge case's inputs are
   found as the tool finds them: every argument from the first that is
   neither an option nor an option's value. */
const letterValues = Object.fromEntries(
  fs
    .readFileSync(path.join(casesDir, 'no_arguments', 'stderr'), 'latin1')
    .split('\n')
    .map((line) => /^  -(\w) ?((?:\[[^\]]*\] ?)*)/.exec(line))
    .filter(Boolean)
    .map((m) => [m[1], (m[2].match(/\[/g) || []).length]),
);

/* A --merge case's options for convert() (the letters, the CRCs by name,
   --strict; --merge and its --output dropped) and its inputs; null for one
   convert() cannot take (another long option, --output=-) or that the tool
   refuses for its own rules (no --output). */
function mergeCall(args) {
  const options = [];
  let i = 0,
    output = false;
  while (i < args.length && args[i].length > 1 && args[i].startsWith('-')) {
    const arg = args[i];
    const long = arg.startsWith('--');
    const values = long
      ? Number(arg === '--output' || arg === '--crc')
      : letterValues[arg.slice(1)] || 0;
    if (arg === '--output=-' || (arg === '--output' && args[i + 1] === '-')) return null;
    const typed = !long || arg === '--strict' || /^--crc(=|-at-end$|$)/.test(arg);
    output = output || /^--output(=|$)/.test(arg);
    if (!typed && arg !== '--merge' && !/^--output(=|$)/.test(arg)) return null;
    if (typed) options.push(...args.slice(i, i + 1 + values));
    i += 1 + values;
  }
  return output ? { options, inputs: args.slice(i) } : null;
}

/* convert() with an array of named inputs against the native tool's
   --merge on the case's arguments, for every merge case whose inputs are
   all files of its in/ (a missing one is the tool's alone). */
async function convertMergeCases() {
  for (const { name, dir, inDir } of cases) {
    const args = lines(fs.readFileSync(path.join(dir, 'args'), 'utf8'));
    const call = args.includes('--merge') ? mergeCall(args) : null;
    if (!call || !call.inputs.length) continue;
    if (!call.inputs.every((f) => fs.existsSync(path.join(inDir, f)))) continue;
    await checkAsync(`convert: ${name}`, async () => {
      const work = fs.mkdtempSync(path.join(scratch, 'native-'));
      fs.cpSync(inDir, work, { recursive: true });
      const native = run([nativeTool, ...args], work, null);
      const made = Object.keys(tree(work)).filter((f) => !fs.existsSync(path.join(inDir, f)));
      assert.ok(made.length <= 1, `native left ${made}`);
      const inputs = call.inputs.map((f) => ({
        name: f,
        hex: new Uint8Array(fs.readFileSync(path.join(inDir, f))),
      }));
      const got = await convert(inputs, call.options);
      assert.equal(got.status, native.status, 'status');
      assert.equal(got.stdout, native.stdout, 'stdout');
      assert.equal(got.stderr, native.stderr, 'stderr');
      for (const d of got.diagnostics)
        assert.ok(d.file === null || (d.file >= 0 && d.file < inputs.length), 'file');
      if (made.length)
        assert.deepEqual(
          Buffer.from(got.image),
          fs.readFileSync(path.join(work, made[0])),
          'image',
        );
      else assert.equal(got.image, null, 'image');
    });
  }
}

/* ---- the rest of the contract ----------------------------------------- */

async function contract() {
  await checkAsync('convert: options stay with their call, the input is not touched', async () => {
    const hex = new Uint8Array(
      fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'blinky.hex')),
    );
    const copy = hex.slice();
    const padded = await convert(hex, ['-p', '00', '-m', '8000']);
    const plain = await convert(hex);
    assert.equal(padded.image.length, 0x8000);
    assert.equal(padded.image[0x7fff], 0x00);
    assert.ok(plain.image.length < 0x8000);
    assert.match(plain.stdout, /Pad Byte {10}= FF\n/);
    assert.deepEqual(hex, copy);
  });
  await checkAsync('convert: what the run knows comes as values', async () => {
    const hex = new TextEncoder().encode(
      [
        ':020000040800F2',
        ':0400100001020304E2',
        ':0200120009099A',
        ':02001900AABBD0',
        ':zz',
        '',
      ].join('\n'),
    );
    const joined = 15 + 1 + 19 + 1; /* a second file from line 3 on */
    const r = await convert(
      hex,
      ['-s', '8000000', '-l', '40', '-F', '8000030', '1234', '-k', '1'],
      { fileStarts: [joined] },
    );
    assert.equal(r.status, 1, r.stderr); /* the malformed line */
    assert.equal(r.fatal, false);
    assert.equal(r.baseAddress, 0x08000000);
    assert.deepEqual(
      [r.hasData, r.lowestAddress, r.highestAddress],
      [true, 0x08000010, 0x0800001a],
    );
    assert.deepEqual(r.stored, { kind: 'forced', address: 0x08000030, width: 16, value: 0x1234 });
    const data = r.map.ranges
      .filter((m) => m.kind === 'data')
      .map((m) => [m.first, m.last, m.firstOffset]);
    assert.deepEqual(data.slice(0, 2), [
      [0x08000010, 0x08000013, 16],
      [0x08000012, 0x08000013, joined],
    ]);
    const overlap = r.map.ranges.find((m) => m.kind === 'overlap');
    assert.deepEqual(overlap.earlier, { firstOffset: 16, lastOffset: 16 });
    const malformed = r.diagnostics.find((d) => d.code === 40);
    assert.deepEqual(malformed, {
      code: 40,
      name: 'VORLAXE_E_MALFORMED_LINE',
      severity: 'error',
      file: null,
      line: 5,
      offset: joined + 15 + 1 + 15 + 1,
      address: null,
      text: 'Error in line 5 of hex file\n',
    });
    assert.equal(r.start, null);
    const started = await convert(
      new TextEncoder().encode(':0400000300120034B3\n:0400000508000101ED\n'),
      [],
    );
    assert.deepEqual(started.start, { kind: 'linear', address: 0x08000101, line: 2 });
    const segment = await convert(new TextEncoder().encode(':0400000300120034B3\n'), []);
    assert.deepEqual(segment.start, {
      kind: 'segment',
      segment: 0x12,
      offset: 0x34,
      address: 0x154,
      line: 1,
    });
    const usage = await convert(hex, ['-x']);
    assert.equal(usage.usageRefusal, true);
    assert.equal(usage.diagnostics.length, 1);
    assert.equal(usage.diagnostics[0].severity, 'fatal');
    assert.equal(usage.diagnostics[0].text, usage.stderr);
  });
  await checkAsync(
    'convert: every CRC of the catalogue by name stores its check value',
    async () => {
      const catalogue = await crcCatalogue();
      assert.ok(catalogue.length >= 60);
      const digits = new TextEncoder().encode(':090000003132333435363738391A\n:00000001FF\n');
      for (const crc of catalogue) {
        const r = await convert(digits, [
          `--crc=${(crc.aliases[0] || crc.name).toLowerCase()}`,
          '--crc-at-end',
        ]);
        assert.equal(r.status, 0, `${crc.name}: ${r.stderr}`);
        assert.deepEqual(
          r.stored,
          { kind: 'check', address: 9, width: crc.width, value: parseInt(crc.check, 16) },
          crc.name,
        );
      }
    },
  );
  await checkAsync(
    "convert: the README's example stores zlib's CRC-32 of the image before it",
    async () => {
      const readme = fs.readFileSync(path.join(installed, 'README.md'), 'utf8');
      const example = readme.match(/convert\(fs\.readFileSync\('app\.hex'\),\s*(\[[^\]]*\])\)/);
      assert.ok(example, 'no convert() example in the README');
      const args = JSON.parse(example[1].replace(/'/g, '"'));
      const hex = new Uint8Array(
        fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'blinky.hex')),
      );
      const r = await convert(hex, args);
      assert.equal(r.status, 0, r.stderr);
      const end = r.image.length - 4;
      assert.equal(r.stored.value, require('zlib').crc32(r.image.subarray(0, end)));
      assert.equal(Buffer.from(r.image).readUInt32LE(end), r.stored.value);
    },
  );
  await checkAsync('convert: the ESM import gives the same call', async () => {
    const esm = await import(path.join(installed, 'index.mjs'));
    assert.deepEqual(
      await esm.convert(new Uint8Array(0), []),
      await convert(new Uint8Array(0), []),
    );
  });
  await checkAsync('convert: a wrong argument type rejects with a TypeError', async () => {
    await assert.rejects(convert('not bytes', []), TypeError);
    await assert.rejects(convert(new Uint8Array(0), [1]), TypeError);
  });
}

/* ---- a merge: convert() with an array of inputs ----------------------- */

/* One record's line (type, address, data bytes), its checksum computed. */
function hexRecord(type, address, data) {
  const body = [data.length, (address >> 8) & 0xff, address & 0xff, type, ...data];
  const sum = -body.reduce((n, b) => n + b, 0) & 0xff;
  return ':' + [...body, sum].map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join('');
}
const hexFile = (name, ...lines) => ({ name, hex: new TextEncoder().encode(lines.join('\n')) });
const BASE_08000000 = hexRecord(4, 0, [0x08, 0x00]);
const END = ':00000001FF\n';

/* What the merge must give: each file's data, as that file alone puts it
   (its own conversion's map), placed in input order over the pad. */
async function eachAlone(files) {
  const placed = [];
  for (const f of files) {
    const alone = await convert(f.hex, []);
    assert.equal(alone.status, 0, alone.stderr);
    for (const r of alone.map.ranges.filter((m) => m.kind === 'data'))
      placed.push({
        first: r.first,
        bytes: alone.image.subarray(r.first - alone.baseAddress, r.last - alone.baseAddress + 1),
      });
  }
  const base = Math.min(...placed.map((p) => p.first));
  const end = Math.max(...placed.map((p) => p.first + p.bytes.length));
  const image = new Uint8Array(end - base).fill(0xff);
  for (const p of placed) image.set(p.bytes, p.first - base);
  return { base, image };
}

async function merged() {
  const boot = hexFile(
    'boot.hex',
    BASE_08000000,
    hexRecord(0, 0, [1, 2, 3, 4]),
    hexRecord(0, 4, [5, 6]),
    '',
  );
  const rows = {
    /* The application leans on no base: alone it lies at 0000xxxx, not
       above the bootloader's (a type-02 one keeps the image small). */
    'a file without an extended address record after one with': [
      hexFile('boot.hex', hexRecord(2, 0, [0x10, 0x00]), hexRecord(0, 0, [1, 2, 3, 4]), ''),
      hexFile('app.hex', hexRecord(0, 0x10, [0xaa, 0xbb]), END),
    ],
    'a type-02 file and a type-04 file': [
      hexFile('seg.hex', hexRecord(2, 0, [0x08, 0x00]), hexRecord(0, 0, [1, 2]), END),
      hexFile('lin.hex', hexRecord(4, 0, [0x00, 0x00]), hexRecord(0, 0x9000, [3, 4]), END),
    ],
    'an end-of-file record ends its own file only': [
      hexFile('boot.hex', BASE_08000000, hexRecord(0, 0, [1, 2]), END),
      hexFile('app.hex', BASE_08000000, hexRecord(0, 0x10, [3, 4]), END),
    ],
    'three files, the later writing over the earlier': [
      boot,
      hexFile('app.hex', BASE_08000000, hexRecord(0, 2, [0xaa, 0xbb, 0xcc]), END),
      hexFile('cfg.hex', BASE_08000000, hexRecord(0, 0x10, [0x5a]), END),
    ],
  };
  for (const [name, files] of Object.entries(rows))
    await checkAsync(`convert merge: ${name}`, async () => {
      const want = await eachAlone(files);
      const r = await convert(files, []);
      assert.equal(r.baseAddress, want.base, r.stderr);
      const differs = want.image.findIndex((b, i) => r.image[i] !== b);
      assert.deepEqual(
        [r.image.length, differs],
        [want.image.length, -1],
        'image, first wrong byte',
      );
      const data = r.map.ranges.filter((m) => m.kind === 'data');
      assert.deepEqual(
        [...new Set(data.map((m) => m.file))],
        files.map((f, i) => i),
      );
    });
  await mergeMessages(boot);
}

/* The messages of a merge name their files; an overlap, between files or
   within one, is one warning per pair of records naming both places, and
   an error under --strict. */
async function mergeMessages(boot) {
  const app = hexFile('app.hex', BASE_08000000, hexRecord(0, 2, [0xaa, 0xbb, 0xcc]), ':zz', END);
  await checkAsync('convert merge: the messages name their files', async () => {
    const r = await convert([boot, app], ['--merge']); /* said again: left out */
    assert.equal(r.status, 1, r.stderr); /* the malformed line */
    const malformed = r.diagnostics.find((d) => d.name === 'VORLAXE_E_MALFORMED_LINE');
    assert.deepEqual(
      [malformed.file, malformed.line, malformed.offset, malformed.text],
      [1, 3, 16 + 18, 'app.hex: Error in line 3 of hex file\n'],
    );
    const pair = r.diagnostics.filter((d) => d.name === 'VORLAXE_W_OVERLAP_PAIR');
    assert.deepEqual(
      pair.map((d) => [d.file, d.line, d.address, d.text]),
      [
        [1, 2, 0x08000002, 'Overlap at 08000002-08000003: app.hex:2 writes over boot.hex:2.\n'],
        [1, 2, 0x08000004, 'Overlap at 08000004-08000004: app.hex:2 writes over boot.hex:3.\n'],
        /* the malformed line writes its previous record's fields again */
        [1, 3, 0x08000002, 'Overlap at 08000002-08000004: app.hex:3 writes over app.hex:2.\n'],
      ],
    );
    /* The earlier writer's records: none in another input, else its own. */
    const over = r.map.ranges.filter((m) => m.kind === 'overlap');
    assert.deepEqual(
      over.map((m) => [m.file, m.line, m.earlier]),
      [
        [1, 2, null],
        [1, 3, { firstOffset: 16, lastOffset: 16 }],
      ],
    );
    assert.equal(r.diagnostics.map((d) => d.text).join(''), r.stderr);
  });
  await checkAsync(
    'convert merge: an overlap under --strict is an error and no image',
    async () => {
      const r = await convert(
        [boot, hexFile('app.hex', BASE_08000000, hexRecord(0, 5, [9]), END)],
        ['--strict'],
      );
      assert.deepEqual([r.status, r.image, r.fatal], [1, null, false]);
      const overlap = r.diagnostics.filter((d) => d.name === 'VORLAXE_E_OVERLAP');
      assert.deepEqual(
        overlap.map((d) => [d.file, d.text]),
        [[1, 'Overlap at 08000005-08000005: app.hex:2 writes over boot.hex:3.\n']],
      );
    },
  );
  await checkAsync('convert merge: arguments it cannot take reject with a TypeError', async () => {
    for (const inputs of [
      [],
      [{ hex: boot.hex }],
      [{ name: 'a\0b', hex: boot.hex }],
      [{ name: 'a', hex: 'x' }],
    ])
      await assert.rejects(convert(inputs, []), TypeError);
    await assert.rejects(convert([boot], [], { fileStarts: [4] }), TypeError);
  });
}

/* The terminal case of the table needs the native runner's set-up: here
   script(1) gives the bin a terminal for its standard output. */
function terminal() {
  const work = fs.mkdtempSync(path.join(scratch, 'terminal-'));
  fs.writeFileSync(path.join(work, 'app.hex'), ':0100000055AA\n:00000001FF\n');
  check('bin: --output=- refused when standard output is a terminal', () => {
    const r = run(['script', '-qec', `"${bin}" --output=- app.hex`, '/dev/null'], work, null);
    assert.equal(r.status, 1, r.stdout);
    assert.match(r.stdout, /usage: Vorlaxe \[OPTIONS\] filename/);
  });
}

/* Memory that cannot be had, from the bin and from convert(): the core's
   message and status 1, never an abort. An image of 4 GiB - 1 bytes does not
   fit beside the module's own memory (growth fails); under a limit on the
   address space even a small module cannot be instantiated. */
const TOO_BIG = ':0100000000FF\n:02000004FFFFFC\n:01FFFE000002\n:00000001FF\n';
const SMALL = ':0100000000FF\n:00000001FF\n';

function memoryLimit() {
  const work = fs.mkdtempSync(path.join(scratch, 'memory-'));
  const script = `require(${JSON.stringify(installed)}).convert(require('fs').readFileSync(process.argv[1]), [])
    .then((r) => { process.stdout.write(JSON.stringify({ status: r.status, image: r.image, stderr: r.stderr,
      codes: r.diagnostics.map((d) => [d.code, d.name]) })); })`;
  for (const [name, hex, limit] of [
    ['growth beyond 4 GiB', TOO_BIG, 'unlimited'],
    ['ulimit -v 1000000', SMALL, '1000000'],
  ]) {
    const file = path.join(work, 'app.hex');
    fs.writeFileSync(file, hex);
    check(`bin, ${name}: Can't allocate memory., status 1`, () => {
      const r = run(
        ['sh', '-c', `ulimit -v ${limit} 2>/dev/null; exec "$0" -b app.hex`, bin],
        work,
        null,
      );
      assert.equal(r.status, 1, r.stderr);
      assert.match(r.stderr, /Can't allocate memory\.\n$/);
      assert.doesNotMatch(r.stderr, /abort|RuntimeError|wasm/i);
      assert.ok(!fs.existsSync(path.join(work, 'app.bin')), 'no output left');
    });
    check(`convert, ${name}: Can't allocate memory., status 1`, () => {
      const r = run(
        ['sh', '-c', `ulimit -v ${limit} 2>/dev/null; exec node -e "$0" "$1"`, script, file],
        work,
        null,
      );
      assert.equal(r.status, 0, r.stderr);
      const got = JSON.parse(r.stdout);
      assert.equal(got.status, 1);
      assert.equal(got.image, null);
      assert.match(got.stderr, /Can't allocate memory\.\n$/);
      assert.equal(r.stderr, '');
      /* The core's own code where the module ran, the glue's where it could
         not be instantiated: the same number and name. */
      assert.deepEqual(got.codes.at(-1), [15, 'VORLAXE_E_OUT_OF_MEMORY']);
    });
  }
}

/* Streams and files that cannot be written, as the native tool meets them
   (its tool cases with these set-ups): standard output or standard error
   on a full disk gives status 1 with the image written; a file-size limit
   (ulimit -f, whose SIGXFSZ Node ignores) below the image gives the
   message and status 1, the old output as it was and no temporary file,
   also where the output is written in place (its folder read-only, which
   root ignores: root runs the bin as user 65534 through setpriv). */
function unwritable() {
  const hex = ':0400000001020304F2\n:00000001FF\n';
  const overlap = ':0100000055AA\n:010000006699\n:00000001FF\n';
  const old = 'old image';
  const fresh = (text) => {
    const work = fs.mkdtempSync(path.join(scratch, 'unwritable-'));
    fs.writeFileSync(path.join(work, 'app.hex'), text);
    return work;
  };
  const sh = (command, work, as) => run([...as, 'sh', '-c', command, bin], work, null);
  for (const [name, input, redirect, said] of [
    ['standard output', hex, '>/dev/full', 'Standard output cannot be written.\n'],
    ['standard error', overlap, '2>/dev/full', ''],
  ]) {
    check(`bin, ${name} on a full disk: status 1, the image written`, () => {
      const work = fresh(input);
      const r = sh(`exec "$0" -b app.hex ${redirect}`, work, []);
      assert.equal(r.status, 1, r.stderr);
      assert.equal(r.stderr, said);
      assert.ok(fs.existsSync(path.join(work, 'app.bin')), 'no image');
    });
  }
  const asNobody =
    process.getuid() === 0 ? ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups'] : [];
  for (const inPlace of [false, true]) {
    const where = inPlace ? 'written in place' : 'replaced through a temporary file';
    if (
      inPlace &&
      asNobody.length &&
      spawnSync('setpriv', ['--reuid=65534', 'true']).status !== 0
    ) {
      console.log(`skip bin, ulimit -f, ${where}: root cannot become user 65534`);
      continue;
    }
    check(`bin, ulimit -f below the image, ${where}: the message, status 1, the old output`, () => {
      const work = fresh(hex);
      fs.writeFileSync(path.join(work, 'app.bin'), old);
      if (inPlace) {
        fs.chmodSync(path.join(work, 'app.bin'), 0o666);
        fs.chmodSync(work, 0o555);
        for (let dir = work; dir !== path.dirname(scratch); dir = path.dirname(dir))
          fs.chmodSync(dir, fs.statSync(dir).mode | 0o555);
      }
      try {
        const r = sh('ulimit -f 8; exec "$0" -m 10000 app.hex', work, inPlace ? asNobody : []);
        assert.equal(r.status, 1, r.stderr);
        assert.equal(r.stderr, 'Output file app.bin cannot be written.\n');
        assert.deepEqual(fs.readdirSync(work).sort(), ['app.bin', 'app.hex'], 'files left');
        assert.equal(fs.readFileSync(path.join(work, 'app.bin'), 'latin1'), old, 'the old output');
      } finally {
        fs.chmodSync(work, 0o755);
      }
    });
  }
}

/* A signal in the middle of a run: like the native tool, the bin takes its
   temporary file with it, leaves the old output as it was and ends by that
   signal, promptly, although its conversion runs synchronously. The run is
   held in its first pass, where it cannot finish: its messages (a few MB,
   one for each bad line) go to a pipe that is not read. */
async function interrupted() {
  const input = ':0100000041BE\n' + ':zz\n'.repeat(300000) + ':00000001FF\n';
  const old = Buffer.from("the previous build's image");
  const temporaries = (dir) => fs.readdirSync(dir).filter((n) => n.startsWith('.vorlaxe-'));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    await checkAsync(
      `bin, ${signal} mid-run: no temporary file, the old output, ended by ${signal}`,
      async () => {
        const work = fs.mkdtempSync(path.join(scratch, 'signal-'));
        fs.writeFileSync(path.join(work, 'app.hex'), input);
        fs.writeFileSync(path.join(work, 'app.bin'), old);
        const child = spawn(bin, ['app.hex'], { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] });
        const ended = new Promise((resolve) =>
          child.on('exit', (code, by) => resolve({ code, by, at: Date.now() })),
        );
        try {
          for (let waited = 0; !temporaries(work).length; waited += 10) {
            assert.ok(waited < 20000 && child.exitCode === null, 'the run made no temporary file');
            await sleep(10);
          }
          await sleep(100);
          assert.equal(child.exitCode, null, 'the held run ended by itself');
          const sent = Date.now();
          child.kill(signal);
          const end = await Promise.race([ended, sleep(500).then(() => null)]);
          assert.ok(end, `still running 0.5 s after ${signal}`);
          assert.deepEqual(temporaries(work), [], 'temporary file left');
          assert.deepEqual(fs.readFileSync(path.join(work, 'app.bin')), old, 'the old output');
          assert.deepEqual([end.code, end.by], [null, signal], 'how it ended');
          console.log(`     ended ${end.at - sent} ms after ${signal}`);
        } finally {
          child.kill('SIGKILL');
          child.stderr.destroy();
        }
      },
    );
  }
}

(async () => {
  await convertCases();
  await convertMergeCases();
  await contract();
  await merged();
  terminal();
  memoryLimit();
  unwritable();
  await interrupted();
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log(failures ? `${failures} failed` : 'all passed');
  process.exit(failures ? 1 : 0);
})();
