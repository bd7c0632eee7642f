/*
 * web_node.js - times the native tool, the package's convert() and its bin
 * on one input; medians of RUNS runs and the ratios to the native tool.
 *
 *   node web_node.js NATIVE_TOOL PACKAGE_DIR INPUT RUNS
 */
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [tool, pkg, input, runsText] = process.argv.slice(2).map((a, i) => (i < 3 ? path.resolve(a) : a));
const runs = Number(runsText) || 5;
const { convert } = require(path.resolve(pkg));
const bin = path.join(path.resolve(pkg), 'bin', 'vorlaxe.js');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlaxe-bench-'));
fs.copyFileSync(input, path.join(work, 'big.hex'));

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
function timeProcess(argv) {
  const times = [];
  for (let i = 0; i < runs + 1; i++) {
    fs.rmSync(path.join(work, 'big.bin'), { force: true });
    const t0 = process.hrtime.bigint();
    const r = spawnSync(argv[0], argv.slice(1), { cwd: work, stdio: 'ignore' });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0) throw new Error(`${argv.join(' ')}: status ${r.status}`);
    if (i) times.push(ms); /* the first run warms the caches */
  }
  return median(times);
}

(async () => {
  const nativeMs = timeProcess([tool, '-b', 'big.hex']);
  const expected = fs.readFileSync(path.join(work, 'big.bin'));
  const binMs = timeProcess([process.execPath, bin, '-b', 'big.hex']);
  if (!fs.readFileSync(path.join(work, 'big.bin')).equals(expected)) throw new Error('bin: other bytes');

  const hex = new Uint8Array(fs.readFileSync(input));
  const times = [];
  for (let i = 0; i < runs + 1; i++) {
    const t0 = process.hrtime.bigint();
    const r = await convert(hex, []);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (r.status !== 0 || !Buffer.from(r.image).equals(expected)) throw new Error('convert: other bytes');
    if (i) times.push(ms);
  }
  const convertMs = median(times);
  fs.rmSync(work, { recursive: true, force: true });
  console.log(`input ${path.basename(input)}: ${(hex.length / 1e6).toFixed(1)} MB of HEX, ${(expected.length / 1048576).toFixed(0)} MiB image; medians of ${runs} runs`);
  console.log(`native tool (process)        ${nativeMs.toFixed(0).padStart(6)} ms`);
  console.log(`Node convert() (in process)  ${convertMs.toFixed(0).padStart(6)} ms   ${(convertMs / nativeMs).toFixed(2)}x native`);
  console.log(`Node vorlaxe bin (process)   ${binMs.toFixed(0).padStart(6)} ms   ${(binMs / nativeMs).toFixed(2)}x native`);
  fs.writeFileSync(path.join(os.tmpdir(), 'vorlaxe-bench-native-ms'), String(nativeMs));
})().catch((e) => { console.error(e); process.exit(1); });
