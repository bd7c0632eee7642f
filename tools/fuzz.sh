#!/bin/sh
# fuzz.sh - builds the fuzz preset and runs every fuzz target for a bounded
# time. Usage: tools/fuzz.sh [seconds per target, default 60]
#
# Inputs the fuzzer finds new go to a scratch folder, so the seed corpus in
# tests/fuzz/corpus/<target>/ stays small. A finding (crash, leak, timeout,
# out of memory) is saved into that corpus folder, where the corpus replay
# test picks it up, and the script exits non-zero once every target has run.
set -eu

seconds=${1:-60}
case $seconds in
'' | *[!0-9]*) echo "usage: $0 [seconds per target]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
targets="fuzz_records fuzz_options fuzz_check fuzz_fastpath fuzz_library fuzz_chunks"

cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086 # the list splits into one argument per target
cmake --build --preset fuzz --target $targets

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlaxe-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

failed=""
for target in $targets; do
    corpus=tests/fuzz/corpus/$target
    mkdir -p "$scratch/$target"
    echo "== $target: $seconds s"
    if ! build-fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=25 \
        -print_final_stats=1 -artifact_prefix="$corpus/" "$scratch/$target" "$corpus" \
        >"$scratch/$target.log" 2>&1; then
        failed="$failed $target"
        tail -n 60 "$scratch/$target.log"
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$scratch/$target.log" || true
done

if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (inputs saved in tests/fuzz/corpus/<target>/)" >&2
    exit 1
fi
echo "fuzz: no findings"
