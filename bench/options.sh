#!/usr/bin/env bash
# bench/options.sh - the tool's options and inputs with one flaw on the
# 64 MiB input, side by side with its clean run in one hyperfine run: -w,
# -a (also against big_wide.hex, a clean input of the 128 MiB image -a
# makes), --json, --strict, one overlapping record and one malformed line at 90 %
# and at 50 % of the input (bench/make_inputs.cpp), as ratios to the clean
# run. First it checks that each input does what it is there for.
# bench/run.sh runs it; alone it prints its own summary and targets
# (bench/options_report.py), in about a minute (two with BEFORE).
#
#   bench/options.sh [BUILD [RESULTS]]   RUNS=20 WARMUP=1 as in run.sh (at least 15 runs)
#   BEFORE=old/vorlaxe bench/options.sh  an older build in the same run,
#                                        each case beside the tool's
#
# The inputs are those of bench/run.sh, written here too when they are
# missing or bench/make_inputs.cpp has changed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD:-$root/build}}
case $build in /*) ;; *) build=$root/$build ;; esac
results=${2:-$build/bench/results}
# At least 15 runs each whatever RUNS asks: on a busy machine the slowest
# cases (a malformed line, some 120 ms a run, several times that at worst)
# would get a handful in hyperfine's three seconds, too few for a median
# that tells 1.3x.
runs=${RUNS:-5}
runs=$((runs > 15 ? runs : 15))
warmup=${WARMUP:-1}
before=${BEFORE:-}
[ -z "$before" ] || before=$(realpath "$before")
inputs=$build/bench/inputs
out=$build/bench/out
vorlaxe=$build/vorlaxe
mkdir -p "$inputs" "$out" "$results"

if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = "$root/build" ] || { echo "bench/options.sh: $build is not configured" >&2; exit 2; }
  (cd "$root" && cmake --preset default >/dev/null)
fi
cmake --build "$build" --target vorlaxe bench_make_inputs -j 4 >/dev/null
# shellcheck source=bench/common.sh
. "$root/bench/common.sh"
write_inputs

# The malformed lines, as bench/make_inputs.cpp places them.
declare -A bad_line=([end]=1887131 [mid]=1049090)

problems=0
problem() { echo "   PROBLEM: $*"; problems=$((problems + 1)); }

# One run: status into $status, standard output and error into files.
stdout=$results/options.stdout
stderr=$results/options.stderr
convert() { # tool, arguments...
  status=0
  "$@" >"$stdout" 2>"$stderr" || status=$?
}

# Each input and option does what it is timed for, with the tool and with
# the older build alike.
check() { # label, tool
  local label=$1 tool=$2 where messages clean=$out/options.clean.bin
  convert "$tool" "$inputs/big.hex"
  if [ "$status" != 0 ] || [ -s "$stderr" ]; then
    problem "$label big.hex: status $status, $(head -1 "$stderr")"
  fi
  mv "$inputs/big.bin" "$clean" 2>/dev/null || :
  for where in end mid; do
    convert "$tool" "$inputs/big_overlap_$where.hex"
    messages=$(grep -c -x 'Overlapped record detected' "$stderr" || true)
    if [ "$status" = 0 ] && [ "$messages" -gt 0 ] && [ "$messages" = "$(wc -l <"$stderr")" ] &&
       cmp -s "$inputs/big_overlap_$where.bin" "$clean"; then
      echo "   $label big_overlap_$where.hex: big.hex's image, $messages overlap messages, status 0"
    else
      problem "$label big_overlap_$where.hex: status $status, $messages overlap messages" \
        "in $(wc -l <"$stderr") lines, or not big.hex's image"
    fi
    convert "$tool" "$inputs/big_bad_$where.hex"
    if [ "$status" = 1 ] && grep -q -x "Error in line ${bad_line[$where]} of hex file" "$stderr"; then
      echo "   $label big_bad_$where.hex: \"Error in line ${bad_line[$where]} of hex file\", status 1"
    else
      problem "$label big_bad_$where.hex: status $status, $(head -1 "$stderr")"
    fi
  done
  # -a makes big_wide.hex's image and 32 more bytes of padding.
  convert "$tool" "$inputs/big_wide.hex"
  mv "$inputs/big_wide.bin" "$out/options.wide.bin" 2>/dev/null || :
  convert "$tool" -a "$inputs/big.hex"
  local size
  size=$(stat -c %s "$out/options.wide.bin" 2>/dev/null) || size=0
  if [ "$status" = 0 ] && [ "$(stat -c %s "$inputs/big.bin")" = $((size + 32)) ] &&
     cmp -s -n "$size" "$inputs/big.bin" "$out/options.wide.bin" &&
     [ "$(tail -c 32 "$inputs/big.bin" | tr -d '\377' | wc -c)" = 0 ]; then
    echo "   $label -a big.hex: big_wide.hex's image ($size bytes) and 32 bytes of padding"
  else
    problem "$label -a big.hex: status $status, or not big_wide.hex's image and 32 bytes of padding"
  fi
  convert "$tool" -w "$inputs/big.hex"
  if [ "$status" != 0 ] || [ -s "$stderr" ]; then
    problem "$label -w big.hex: status $status, $(head -1 "$stderr")"
  fi
  convert "$tool" --json "$inputs/big.hex"
  if [ "$status" != 0 ] || [ "$(head -c 1 "$stdout")" != "{" ]; then
    problem "$label --json big.hex: status $status, or no JSON object on standard output"
  fi
  # --strict takes the clean input as it is, and names the one overlap
  # (an older build may not know it).
  if [ "$label" = vorlaxe ]; then
    convert "$tool" --strict "$inputs/big.hex"
    if [ "$status" != 0 ] || [ -s "$stderr" ] || ! cmp -s "$inputs/big.bin" "$clean"; then
      problem "$label --strict big.hex: status $status, $(head -1 "$stderr"), or not its image"
    fi
    rm -f "$inputs/big_overlap_end.bin"
    convert "$tool" --strict "$inputs/big_overlap_end.hex"
    if [ "$status" != 1 ] || [ -e "$inputs/big_overlap_end.bin" ] ||
       [ "$(grep -c '^Overlap at .*: line [0-9]* writes over line [0-9]*\.$' "$stderr")" != 1 ]; then
      problem "$label --strict big_overlap_end.hex: status $status, $(head -1 "$stderr")"
    fi
  fi
  rm -f "$clean" "$out/options.wide.bin" "$inputs"/big*.bin "$stdout" "$stderr"
}

echo "== options on big.hex: the inputs"
check vorlaxe "$vorlaxe"
[ -z "$before" ] || check before "$before"
echo "$problems" >"$results/options-problems.txt"

# The cases: name, the tool's options, input. The clean run comes first
# and last (", again"): the report takes the mean of both, so that a
# machine drifting during the series moves the reference with the cases.
cases=(
  "clean||big.hex"
  "with -w|-w |big.hex"
  "with -a|-a |big.hex"
  "clean 128 MiB image||big_wide.hex"
  "with --json|--json |big.hex"
  "with --strict|--strict |big.hex"
  "overlap near end||big_overlap_end.hex"
  "malformed near end||big_bad_end.hex"
  "overlap in the middle||big_overlap_mid.hex"
  "malformed in the middle||big_bad_mid.hex"
  "clean, again||big.hex"
)
commands=()
for entry in "${cases[@]}"; do
  IFS='|' read -r name options input <<<"$entry"
  commands+=(-n "$name" "$vorlaxe $options$inputs/$input")
  [ -z "$before" ] || commands+=(-n "before, $name" "$before $options$inputs/$input")
done

# The malformed lines end with status 1: failures are not hyperfine's
# business here, the checks above are. Standard output and error go to
# /dev/null (--json's object too).
echo "== times: options on big.hex"
# hyperfine -N starts the removal without a shell too: every name spelt out.
stale=()
for input in big big_wide big_overlap_end big_overlap_mid big_bad_end big_bad_mid; do
  stale+=("$inputs/$input.bin")
done
bench options "${stale[*]}" -N --ignore-failure "${commands[@]}"

python3 "$root/bench/options_report.py" "$results" "$runs"
