# bench/common.sh - what bench/run.sh and bench/options.sh share: the
# inputs, rewritten whenever bench/make_inputs.cpp has changed, and bench,
# the hyperfine run every timed series of theirs goes through. Sourced once
# root, build, inputs, results, runs and warmup are set.
# shellcheck shell=bash disable=SC2154

# The inputs are written once and kept; the stamp is the generator's hash.
write_inputs() {
  local stamp=$inputs/.made-from want
  want=$(sha256sum "$root/bench/make_inputs.cpp" | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    echo "== writing the inputs into $inputs"
    "$build/bench/bench_make_inputs" "$inputs"
    echo "$want" >"$stamp"
  fi
}

# Before every timed run the outputs of the run before are removed, for all
# commands alike: otherwise each run would also pay for truncating the
# last run's output (tens of milliseconds for 64 MiB here), which is the
# benchmark's own leftover and no part of a conversion.
bench() { # json-name, files to remove before each run, then hyperfine's own arguments
  local json=$results/$1.json
  local stale=$2
  shift 2
  # At least $runs runs each, and as many more as fit in hyperfine's three
  # seconds: the fast commands get dozens, which steadies their median on a
  # busy machine, while srec_cat still runs only $runs times.
  hyperfine --style basic --warmup "$warmup" --min-runs "$runs" --export-json "$json" \
    --prepare "rm -f $stale" "$@" |
    grep -E '^Benchmark|Time \(mean|Range' | sed 's/^/   /'
}
