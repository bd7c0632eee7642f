#!/usr/bin/env bash
# bench/merge.sh - two files merged against one file of the same records:
# a.hex and b.hex (about 90 MB each, b.hex beginning with its own type-04
# record) converted with --merge, beside whole.hex, which is a.hex's lines
# followed by b.hex's, converted alone. Both give the same image, which is
# checked first. The two commands run in alternating rounds
# (bench/alternate.py); the summary gives the median of the per-round
# ratios merge / one file, and the ratio of the medians, warm (the page
# cache holds the inputs after the untimed first round).
#
#   bench/merge.sh [BUILD [RESULTS]]   ROUNDS=40: at least this many rounds
#   BEFORE=old/vorlaxe is not taken: an older build has no --merge.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD:-$root/build}}
case $build in /*) ;; *) build=$root/$build ;; esac
results=${2:-$build/bench/results}
rounds=${ROUNDS:-40}
inputs=$build/bench/inputs/merge
out=$build/bench/out
vorlaxe=$build/vorlaxe
mkdir -p "$inputs" "$out" "$results"
cmake --build "$build" --target vorlaxe -j 4 >/dev/null

# The inputs, written once: 2 x 2,097,152 data records of 16 bytes,
# a.hex from 08000000, b.hex from 0A000000 (after its own type-04 record);
# a.hex has no end-of-file record, so that whole.hex reads on into b.hex.
stamp=$inputs/.made-from
want=$(sha256sum "$0" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "== writing the merge inputs into $inputs"
  python3 - "$inputs" <<'PY'
import sys

folder = sys.argv[1]


# 256 kinds of data bytes, each with its text and sum made once.
blocks = [bytes((k + i * 13) & 0xFF for i in range(16)) for k in range(256)]
texts = [(b.hex().upper(), sum(b)) for b in blocks]


def record(body):
    return ':' + body.hex().upper() + '%02X' % (-sum(body) & 0xFF)


def write(name, upper, records, end):
    lines = []
    for r in range(records):
        address = (r * 16) & 0xFFFF
        if address == 0:
            value = upper + r * 16 // 0x10000
            lines.append(record(bytes([2, 0, 0, 4, value >> 8, value & 0xFF])))
        text, total = texts[r * 7 & 0xFF]
        total += 16 + (address >> 8) + (address & 0xFF)
        lines.append(':10%04X00%s%02X' % (address, text, -total & 0xFF))
    if end:
        lines.append(':00000001FF')
    with open(f'{folder}/{name}', 'w', newline='\n') as f:
        f.write('\n'.join(lines) + '\n')


write('a.hex', 0x0800, 2 * 1024 * 1024, False)
write('b.hex', 0x0A00, 2 * 1024 * 1024, True)
PY
  cat "$inputs/a.hex" "$inputs/b.hex" >"$inputs/whole.hex"
  echo "$want" >"$stamp"
fi

one="$vorlaxe -b --quiet --output=$out/merge-one.bin $inputs/whole.hex"
merge="$vorlaxe -b --quiet --merge --output=$out/merge-two.bin $inputs/a.hex $inputs/b.hex"
echo "== merge: the images"
$one
$merge
if cmp -s "$out/merge-one.bin" "$out/merge-two.bin"; then
  echo "   --merge a.hex b.hex gives whole.hex's image ($(stat -c %s "$out/merge-one.bin") bytes)"
else
  echo "   PROBLEM: --merge a.hex b.hex does not give whole.hex's image"
  exit 1
fi

echo "== times: one file against two merged, alternating rounds, warm"
python3 "$root/bench/alternate.py" "$results/merge.json" "$rounds" \
  "rm -f $out/merge-one.bin $out/merge-two.bin" "one file" "$one" "merged" "$merge"
python3 - "$results/merge.json" <<'PY'
import json
import statistics
import sys

runs = {r['command']: r['times'] for r in json.load(open(sys.argv[1]))['results']}
one, merged = runs['one file'], runs['merged']
ratios = sorted(m / o for m, o in zip(merged, one))
quart = statistics.quantiles(ratios, n=4)
print(f'   merged / one file: median of per-round ratios {statistics.median(ratios):.3f}'
      f' (quartiles {quart[0]:.3f} / {quart[2]:.3f}, {len(ratios)} rounds),'
      f' ratio of medians {statistics.median(merged) / statistics.median(one):.3f}; target 1.10')
PY
rm -f "$out/merge-one.bin" "$out/merge-two.bin"
