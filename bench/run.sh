#!/usr/bin/env bash
# bench/run.sh - times the console tool against GNU objcopy and srec_cat on
# the same deterministic inputs, checks that all three write the same bytes,
# measures peak memory, times CRC-32 over a 64 MiB image, the library's
# conversion of the 64 MiB input beside the tool's, the tool against the
# physical floor (bench/floor.sh) and on fewer processors, -w, -a, --json,
# an overlap and a malformed line on the 64 MiB input against its clean run
# (bench/options.sh), two files merged against one (bench/merge.sh), the
# library with eight callers at once, and ends with
# one line per target saying met or not met.
#
#   bench/run.sh                 build/ (configured with the default preset)
#   BUILD=build-x bench/run.sh   another build folder
#   RUNS=7 WARMUP=2 bench/run.sh at least 7 runs each (fewer than 5 judges no target)
#   ROUNDS=21 bench/run.sh       alternating rounds of bench/floor.sh (at least 11)
#   BEFORE=old/vorlaxe bench/run.sh
#                                an older build of the tool timed beside this
#                                one in every run: the ratios before and after
#   HUGE=0 bench/run.sh          without the 1 GB input (saves a minute or so)
#
# Needs hyperfine, GNU time (/usr/bin/time), objcopy, srec_cat, taskset and
# python3; bench/floor.sh alone reruns the floor's part on the same inputs,
# bench/options.sh the options' part. The inputs (2.3 GB) are written once
# into BUILD/bench/inputs (bench/common.sh) and rewritten only when
# bench/make_inputs.cpp changes. The whole run takes five to six minutes,
# most of it srec_cat and objcopy on the 1 GB input.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
runs=${RUNS:-5}
warmup=${WARMUP:-1}
before=${BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
huge=${HUGE:-1}

for tool in hyperfine /usr/bin/time objcopy srec_cat taskset python3 cmake; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 2; }
done

# ------------------------------------------------------------------------
# Build and inputs
# ------------------------------------------------------------------------

if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = "$root/build" ] || { echo "bench: $build is not configured" >&2; exit 2; }
  (cd "$root" && cmake --preset default >/dev/null)
fi
cmake --build "$build" --target vorlaxe bench_make_inputs bench_floor bench_library bench_library_callers \
  -j "$(nproc)" >/dev/null

vorlaxe=$build/vorlaxe
library=$build/bench/bench_library
inputs=$build/bench/inputs
out=$build/bench/out
results=$build/bench/results
mkdir -p "$inputs" "$out" "$results"
rm -f "$results"/*

# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
write_inputs

# The inputs compared with the peers: name, first image address (srec_cat
# writes a binary at absolute addresses, so it is moved down by that much),
# whether the image has gaps (srec_cat fills only when told to), and the
# peers (srec_cat would take minutes a run on the 1 GB input).
compared=(
  "big        0x08000000 dense objcopy,srec_cat"
  "big_crlf   0x08000000 dense objcopy,srec_cat"
  "small      0x00000000 dense objcopy,srec_cat"
  "sparse     0x00000000 gaps  objcopy,srec_cat"
)
[ "$huge" = 0 ] || compared+=("huge       0x08000000 dense objcopy")

objcopy_command() { # name
  echo "objcopy -I ihex -O binary --gap-fill 0xff $inputs/$1.hex $out/$1.objcopy.bin"
}

srec_cat_command() { # name base layout
  local in="$inputs/$1.hex -Intel"
  # The fill reads the file a second time; a dense image does not need it.
  [ "$3" = gaps ] && in="( $in -fill 0xFF -over $in )"
  [ "$(($2))" != 0 ] && in="$in -offset -$2"
  echo "srec_cat $in -o $out/$1.srec_cat.bin -Binary"
}

vorlaxe_command() { # name
  echo "$vorlaxe $inputs/$1.hex"
}

# The older build writes the same file as the tool.
before_command() { # name
  echo "$before $inputs/$1.hex"
}

# The library on the same file: mapped into memory (or read into a buffer,
# with --read as the second argument), converted, the image written.
library_command() { # name [--read]
  echo "$library ${2:-} $inputs/$1.hex $out/$1.library.bin"
}

problems=0
problem() { echo "   PROBLEM: $*"; problems=$((problems + 1)); }

# ------------------------------------------------------------------------
# Same bytes from all three
# ------------------------------------------------------------------------

echo "== outputs"
for entry in "${compared[@]}"; do
  read -r name base layout peers <<<"$entry"
  if ! $(vorlaxe_command "$name") >/dev/null 2>"$results/$name.stderr"; then
    problem "vorlaxe failed on $name.hex: $(tail -1 "$results/$name.stderr")"
    continue
  fi
  mv "$inputs/$name.bin" "$out/$name.vorlaxe.bin"
  same=yes
  $(objcopy_command "$name")
  cmp -s "$out/$name.vorlaxe.bin" "$out/$name.objcopy.bin" || same=no
  rm -f "$out/$name.objcopy.bin"
  if [ "$peers" = objcopy,srec_cat ]; then
    $(srec_cat_command "$name" "$base" "$layout")
    cmp -s "$out/$name.vorlaxe.bin" "$out/$name.srec_cat.bin" || same=no
    rm -f "$out/$name.srec_cat.bin"
  fi
  if [ -n "$before" ]; then
    $(before_command "$name") >/dev/null 2>&1 || true
    cmp -s "$out/$name.vorlaxe.bin" "$inputs/$name.bin" || same=no
    rm -f "$inputs/$name.bin"
  fi
  if [ $same = yes ]; then
    echo "   $name.hex: identical (${peers//,/, }${before:+, the older build}), $(stat -c %s "$out/$name.vorlaxe.bin") bytes"
  else
    problem "$name.hex: the outputs differ"
  fi
  [ "$name" = big ] || rm -f "$out/$name.vorlaxe.bin" # big's image serves below
done

if $(library_command big) >/dev/null 2>"$results/big.library.stderr" &&
   cmp -s "$out/big.library.bin" "$out/big.vorlaxe.bin"; then
  echo "   big.hex through the library: identical to the tool's image"
else
  problem "big.hex through the library: failed or a different image"
fi

# Every byte of overlap4.hex is written twice with the same value: the image
# is plain4's, with one message a byte on standard error.
$vorlaxe "$inputs/plain4.hex" >/dev/null 2>"$results/plain4.stderr"
cp "$inputs/plain4.bin" "$out/plain4.vorlaxe.bin"
$vorlaxe "$inputs/overlap4.hex" >/dev/null 2>"$results/overlap4.stderr"
messages=$(grep -c -x 'Overlapped record detected' "$results/overlap4.stderr" || true)
lines=$(wc -l <"$results/overlap4.stderr")
if cmp -s "$inputs/overlap4.bin" "$out/plain4.vorlaxe.bin" && [ "$messages" = 4194304 ] &&
   [ "$lines" = 4194304 ]; then
  echo "   overlap4.hex: image identical to plain4.hex's, 4194304 overlap messages"
else
  problem "overlap4.hex: $messages overlap messages in $lines lines, or the image differs"
fi

# ------------------------------------------------------------------------
# Times, side by side
# ------------------------------------------------------------------------

# Every series goes through bench (bench/common.sh): hyperfine, the
# outputs of the run before removed before each run.

for entry in "${compared[@]}"; do
  read -r name base layout peers <<<"$entry"
  echo "== times: $name.hex"
  # The library beside the tool on the 64 MiB file.
  extra=()
  [ "$name" = big ] && extra=(-n library "$(library_command "$name")"
    -n "library, input read" "$(library_command "$name" --read)")
  [ -n "$before" ] && extra+=(-n before "$(before_command "$name")")
  [ "$peers" = objcopy,srec_cat ] && extra+=(-n srec_cat "$(srec_cat_command "$name" "$base" "$layout")")
  bench "time-$name" "$inputs/$name.bin $out/$name.objcopy.bin $out/$name.srec_cat.bin $out/$name.library.bin" -N \
    -n vorlaxe "$(vorlaxe_command "$name")" -n objcopy "$(objcopy_command "$name")" "${extra[@]}"
done

# The physical floor (bench/floor.cpp) beside the tool in both output
# conditions, the input sizes on all, two and one processor, and the
# bundled example against a bare process start: bench/floor.sh, in
# alternating rounds.
ROUNDS=${ROUNDS:-$((runs > 11 ? runs : 11))} HUGE=$huge "$root/bench/floor.sh" "$build" "$results"

# The same conversion on fewer processors: the threads follow the
# processors the process may use. The older build's one-processor run and
# the bundled example are compared within a few per cent, less than the
# machine drifts in one series: those pairs are timed twice, the second
# time in the other order, as the CRC pair is below.
echo "== times: big.hex on all, four and one processor"
processors=(-n "all processors" "$(vorlaxe_command big)")
[ "$(nproc)" -ge 4 ] && processors+=(-n "4 processors" "taskset -c 0-3 $(vorlaxe_command big)")
processors+=(-n "1 processor" "taskset -c 0 $(vorlaxe_command big)")
[ -n "$before" ] && processors+=(-n "before, 1 processor" "taskset -c 0 $(before_command big)"
  -n "before, 1 processor, again" "taskset -c 0 $(before_command big)"
  -n "1 processor, again" "taskset -c 0 $(vorlaxe_command big)")
bench processors "$inputs/big.bin" -N "${processors[@]}"

# The bundled example: process start-up and nothing else to speak of.
cp "$root/examples/blinky.hex" "$out/blinky.hex"
echo "== times: the bundled example"
example=(-n vorlaxe "$vorlaxe $out/blinky.hex")
[ -n "$before" ] && example+=(-n before "$before $out/blinky.hex"
  -n "before, again" "$before $out/blinky.hex" -n "vorlaxe, again" "$vorlaxe $out/blinky.hex")
bench example "$out/blinky.bin" -N "${example[@]}"

echo "== times: overlap4.hex against plain4.hex, standard error to a file"
bench time-overlap "$out/plain4.err $out/overlap4.err" \
  -n plain4 "$vorlaxe $inputs/plain4.hex 2>$out/plain4.err" \
  -n overlap4 "$vorlaxe $inputs/overlap4.hex 2>$out/overlap4.err"

# -w, -a, --json, an overlap and a malformed line on the 64 MiB input
# against its clean run: bench/options.sh, which checks its inputs first.
RUNS=$runs WARMUP=$warmup BEFORE=$before "$root/bench/options.sh" "$build" "$results"

# Two 90 MB files merged against one file of the same records, in
# alternating rounds: bench/merge.sh, which checks both images first.
"$root/bench/merge.sh" "$build" "$results"

# ------------------------------------------------------------------------
# Peak memory (one run each)
# ------------------------------------------------------------------------

echo "== peak memory"
peak() { # label, command...
  local label=$1
  shift
  /usr/bin/time -v -o "$results/mem.tmp" "$@" >/dev/null 2>&1 || true
  echo "$label $(awk -F': ' '/Maximum resident set size/ {print $2}' "$results/mem.tmp")" \
    >>"$results/memory.txt"
}
for entry in "${compared[@]}"; do
  read -r name base layout peers <<<"$entry"
  # shellcheck disable=SC2046 # the commands are word lists
  peak "vorlaxe:$name" $(vorlaxe_command "$name")
  # shellcheck disable=SC2046
  peak "objcopy:$name" $(objcopy_command "$name")
  # shellcheck disable=SC2046
  [ "$peers" = objcopy,srec_cat ] && peak "srec_cat:$name" $(srec_cat_command "$name" "$base" "$layout")
  rm -f "$inputs/$name.bin" "$out/$name.objcopy.bin" "$out/$name.srec_cat.bin"
done
rm -f "$results/mem.tmp"

# ------------------------------------------------------------------------
# CRC-32 over the 64 MiB image
# ------------------------------------------------------------------------

# The last 4 bytes inside the image. srec_cat computes its CRC over the
# bytes below the address (crop: the upper bound is exclusive) and inserts
# it there; the tool's CRC covers the whole image as converted.
crc_address=0BFFFFFC
crc_args="-k 4 -C 4C11DB7 FFFFFFFF t t FFFFFFFF -f $crc_address"
srec_crc="srec_cat $inputs/big.hex -Intel -crop 0x08000000 0x$crc_address"
srec_crc="$srec_crc -crc32-l-e 0x$crc_address -offset -0x08000000 -o $out/big.crc.srec_cat.bin -Binary"

echo "== CRC-32 over big.hex's image"
crc_state=measured
# shellcheck disable=SC2086
if ! $vorlaxe $crc_args "$inputs/big.hex" >/dev/null 2>"$results/crc.stderr"; then
  crc_state="not measured: the tool refused the options ($(grep -v '^$' "$results/crc.stderr" | head -1))"
else
  cp "$inputs/big.bin" "$out/big.crc.vorlaxe.bin"
  $srec_crc
  crc_state=$(python3 - "$out" <<'EOF'
import sys, zlib
out = sys.argv[1]
plain = open(f"{out}/big.vorlaxe.bin", "rb").read()
mine = open(f"{out}/big.crc.vorlaxe.bin", "rb").read()
peer = open(f"{out}/big.crc.srec_cat.bin", "rb").read()
want = zlib.crc32(plain).to_bytes(4, "little")
notes = []
if mine[:-4] != plain[:-4]:
    notes.append("the CRC run changed other bytes")
if mine[-4:] == plain[-4:] and want != plain[-4:]:
    notes.append("the tool stored nothing")
elif mine[-4:] != want:
    notes.append(f"the tool stored {mine[-4:].hex()}, CRC-32 is {want.hex()}")
if peer[-4:] != zlib.crc32(plain[:-4]).to_bytes(4, "little"):
    notes.append("srec_cat's CRC-32 differs from zlib's")
print("measured" if not notes else "measured, but " + "; ".join(notes))
EOF
)
  # The difference is a few milliseconds in some sixty, less than the
  # machine drifts in the seconds one series takes: both are timed twice,
  # the second time in the other order, and each gets its two medians' mean.
  # shellcheck disable=SC2086
  bench crc "$inputs/big.bin $out/big.crc.srec_cat.bin" -N \
    -n conversion "$vorlaxe $inputs/big.hex" \
    -n "conversion+crc" "$vorlaxe $crc_args $inputs/big.hex" \
    -n "conversion+crc, again" "$vorlaxe $crc_args $inputs/big.hex" \
    -n "conversion, again" "$vorlaxe $inputs/big.hex" \
    -n "srec_cat crc" "$srec_crc"
fi
echo "$crc_state" >"$results/crc.txt"
[ "$crc_state" = measured ] || echo "   $crc_state"

# The library with eight callers at once: small images (serial passes) and
# large ones (parallel passes), against the same conversions one after
# another. It makes its own inputs and checks every result.
echo "== the library's callers side by side"
if "$build/bench/bench_library_callers" 20 | tee "$results/library_callers.txt"; then :; else
  problem "the library's callers: a wrong result"
fi

# ------------------------------------------------------------------------
# Summary and targets
# ------------------------------------------------------------------------

python3 "$root/bench/report.py" "$results" "$runs" "$problems" "${before:+before}"

# The outputs take a gigabyte; the inputs stay for the next run.
rm -f "$out"/*.bin "$out"/*.err "$out"/*.hex "$inputs"/*.bin
