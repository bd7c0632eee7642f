#!/usr/bin/env bash
# bench/floor.sh - the tool against the physical floor (bench/floor.cpp),
# in alternating rounds (bench/alternate.py): the 64 MiB and the 400 MiB
# image with the output removed before each run and with it in place, the
# tool by input size on all processors against one (the serial reader) and
# on two against one, and the bundled example against a bare process
# start. bench/run.sh runs it; alone it prints its own summary.
#
#   bench/floor.sh [BUILD [RESULTS]]     ROUNDS=11 HUGE=1 as in run.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD:-$root/build}}
case $build in /*) ;; *) build=$root/$build ;; esac
results=${2:-$build/bench/results}
rounds=${ROUNDS:-11}
huge=${HUGE:-1}
inputs=$build/bench/inputs
vorlaxe=$build/vorlaxe
floor=$build/bench/bench_floor
mkdir -p "$results"

cmake --build "$build" --target vorlaxe bench_floor bench_make_inputs -j 4 >/dev/null
stamp=$inputs/.made-from
if [ "$(cat "$stamp" 2>/dev/null)" != "$(sha256sum "$root/bench/make_inputs.cpp" | cut -d' ' -f1)" ]; then
  echo "bench/floor.sh: the inputs are missing or stale: run bench/run.sh once" >&2
  exit 2
fi
alternate() { python3 "$root/bench/alternate.py" "$@"; }

# Tool and floor on one input, in both conditions. The floor writes the
# tool's output name, so both replace the same kind of file.
against_floor() { # name
  local hex=$inputs/$1.hex bin=$inputs/$1.bin
  "$vorlaxe" "$hex" >/dev/null
  local size
  size=$(stat -c %s "$bin")
  echo "== $1.hex against the floor, output removed before each run"
  alternate "$results/floor-$1-removed.json" "$rounds" "rm -f $bin" \
    vorlaxe "$vorlaxe $hex" floor "$floor $hex $size $bin"
  echo "== $1.hex against the floor, output in place"
  alternate "$results/floor-$1-existing.json" "$rounds" "" \
    vorlaxe "$vorlaxe $hex" floor "$floor $hex $size $bin"
  rm -f "$bin"
}
against_floor big
[ "$huge" = 0 ] || against_floor huge

# The series: the first N MiB of big.hex, cut after a line, with an end
# record; written once.
echo "== by input size: all processors, two and one (the serial reader)"
for mib in 1 4 8 12 16 20 32 64; do
  hex=$inputs/size-$mib.hex
  if [ ! -f "$hex" ] || [ "$hex" -ot "$stamp" ]; then
    python3 - "$inputs/big.hex" "$hex" "$mib" <<'PY'
import sys
source, target, mib = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(source, "rb") as f:
    text = f.read(mib << 20)
text = text[: text.rindex(b"\n") + 1] + b":00000001FF\n"
with open(target, "wb") as f:
    f.write(text)
PY
  fi
  # All three through taskset, whose own exec would otherwise count
  # against the fewer processors only.
  two=()
  [ "$(nproc)" -ge 2 ] && two=("2 processors" "taskset -c 0,1 $vorlaxe $hex")
  echo "   -- $mib MiB"
  alternate "$results/size-$mib.json" "$rounds" "rm -f $inputs/size-$mib.bin" \
    "all processors" "taskset -c 0-$(($(nproc) - 1)) $vorlaxe $hex" \
    "1 processor" "taskset -c 0 $vorlaxe $hex" "${two[@]}"
done
rm -f "$inputs"/size-*.bin

# The floor on it too: a new file made and renamed costs more than the
# whole of a bare process start's work.
echo "== the bundled example against a bare process start and the floor"
example=$results/blinky.hex
cp "$root/examples/blinky.hex" "$example"
"$vorlaxe" "$example" >/dev/null
alternate "$results/example-true.json" $((rounds * 5)) "rm -f ${example%.hex}.bin" \
  vorlaxe "$vorlaxe $example" /bin/true "/bin/true" \
  floor "$floor $example $(stat -c %s "${example%.hex}.bin") ${example%.hex}.bin"
rm -f "$example" "${example%.hex}.bin"

python3 "$root/bench/floor_report.py" "$results"
