#!/bin/sh
# fuzz.sh - builds the fuzz preset and runs the libFuzzer targets.
#
#   tools/fuzz.sh [SECONDS]            bounded run (tools/test.sh): every target
#                                      SECONDS (default 60), one after another
#   tools/fuzz.sh -j WORKERS -t TIME [TARGET...]
#                                      campaign: WORKERS processes side by side
#                                      for TIME (90s, 45m, 4h), every target (or
#                                      those named) with a working corpus of its
#                                      own; what is new is merged, minimized, into
#                                      the seed corpus at the end
#
# Bounded runs keep what the fuzzer finds new in a scratch folder, so the seed
# corpus in tests/fuzz/corpus/<target>/ stays as it is. A campaign keeps its
# working corpora and logs in build-fuzz/campaign/ (FUZZ_CAMPAIGN_DIR) and
# merges into the seed corpus with -merge=1, which adds only inputs that reach
# something the seeds do not. In both, a finding (crash-, leak-, timeout-,
# oom- file) is saved into the target's seed corpus folder, where the corpus
# replay test (ctest -L fuzz) runs it, and the script exits non-zero at the end.
set -eu

usage() {
    echo "usage: $0 [seconds per target] | $0 -j WORKERS -t TIME[s|m|h] [target...]" >&2
    exit 2
}

all_targets="fuzz_records fuzz_options fuzz_check fuzz_fastpath fuzz_library fuzz_chunks fuzz_merge_chunks fuzz_merge_library"
workers=""
budget=""
case ${1:-} in
-*)
    while getopts j:t: option; do
        case $option in
        j) workers=$OPTARG ;;
        t) budget=$OPTARG ;;
        *) usage ;;
        esac
    done
    shift $((OPTIND - 1))
    case $workers in '' | 0 | *[!0-9]*) usage ;; esac
    case $budget in
    *h) seconds=$((${budget%h} * 3600)) ;;
    *m) seconds=$((${budget%m} * 60)) ;;
    *s) seconds=${budget%s} ;;
    *) seconds=$budget ;;
    esac
    case $seconds in '' | 0 | *[!0-9]*) usage ;; esac
    targets=${*:-$all_targets}
    ;;
*)
    [ $# -le 1 ] || usage
    seconds=${1:-60}
    case $seconds in '' | *[!0-9]*) usage ;; esac
    targets=$all_targets
    ;;
esac
for target in $targets; do
    case " $all_targets " in *" $target "*) ;; *) echo "fuzz: no target $target" >&2 && exit 2 ;; esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset fuzz >/dev/null
# shellcheck disable=SC2086 # the list splits into one argument per target
cmake --build --preset fuzz --target $targets

# What each target runs with. fuzz_chunks: inputs of up to 4 KiB already cut
# into many chunks, and the passes over longer ones cost more than they find;
# fuzz_merge_chunks: up to 8 KiB, two or three inputs of a few KiB, each
# still cut into chunks.
target_options() {
    case $1 in
    fuzz_chunks) echo "-max_len=4096" ;;
    fuzz_merge_chunks) echo "-max_len=8192" ;;
    *) echo "" ;;
    esac
}

# One worker: runs the target until its time is up; after a finding it starts
# again for the time left, three findings at most. Its log: LOG-STEM.log.
# False when a run ended with a finding.
run_worker() { # target log-stem seconds findings corpus...
    target=$1 log=$2.log end=$(($(date +%s) + $3)) findings=$4
    shift 4
    found=0
    : >"$log"
    while left=$((end - $(date +%s))) && [ "$left" -gt 0 ] && [ $found -lt 3 ]; do
        # shellcheck disable=SC2046 # the options split into arguments
        if build-fuzz/tests/fuzz/"$target" -max_total_time="$left" -timeout=25 \
            -print_final_stats=1 $(target_options "$target") -artifact_prefix="$findings/" \
            "$@" >>"$log" 2>&1; then
            break
        fi
        found=$((found + 1))
    done
    [ $found -eq 0 ]
}

# Findings into the seed corpus folder; 1 when there were any.
collect_findings() { # target findings
    had=0
    for finding in "$2"/crash-* "$2"/leak-* "$2"/timeout-* "$2"/oom-*; do
        [ -f "$finding" ] || continue
        cp "$finding" "tests/fuzz/corpus/$1/"
        echo "fuzz: $1: finding tests/fuzz/corpus/$1/$(basename "$finding")" >&2
        had=1
    done
    return $had
}

# Runs per target from its workers' logs, and the total.
report_runs() { # folder seconds
    total=0
    for target in $targets; do
        runs=0
        count=0
        for log in "$1/$target".*.log; do
            [ -f "$log" ] || continue
            count=$((count + 1))
            runs=$((runs + $(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "$log")))
        done
        [ $count -gt 0 ] || continue
        total=$((total + runs))
        printf '%-14s %12d runs  %7d runs/s per worker  (%d worker(s))\n' "$target" "$runs" \
            $((runs / $2 / count)) "$count"
    done
    printf '%-14s %12d runs\n' total "$total"
}

# A campaign's round: its targets side by side, the workers dealt to them
# in turn, then what is new merged into the seed corpus.
run_round() { # targets...
    pids=""
    for target in "$@"; do
        # An earlier campaign's findings were copied into the seed corpus
        # when it ended: kept here they would be reported again as new.
        rm -rf "$campaign/findings/$target"
        mkdir -p "$campaign/corpus/$target" "$campaign/findings/$target"
        cp -n "tests/fuzz/corpus/$target"/* "$campaign/corpus/$target"/ 2>/dev/null || true
        rm -f "$campaign/logs/$target".*.log
    done
    i=0
    while [ $i -lt "$workers" ]; do
        for target in "$@"; do
            [ $i -lt "$workers" ] || break
            i=$((i + 1))
            run_worker "$target" "$campaign/logs/$target.$i" "$round_seconds" \
                "$campaign/findings/$target" "$campaign/corpus/$target" &
            pids="$pids $!"
        done
    done
    for pid in $pids; do
        wait "$pid" || true
    done
    pids=""
    for target in "$@"; do
        echo "== $target: merging what is new into tests/fuzz/corpus/$target"
        # By edges alone (-use_counters=0): with the hit counts too the merge
        # keeps an input for every new count of every edge, some hundreds an
        # hour. The working corpus keeps them for the next campaign.
        # shellcheck disable=SC2046 # the options split into arguments
        if ! build-fuzz/tests/fuzz/"$target" -merge=1 -use_counters=0 -timeout=25 \
            $(target_options "$target") \
            "tests/fuzz/corpus/$target" "$campaign/corpus/$target" \
            >"$campaign/logs/$target.merge" 2>&1; then
            echo "fuzz: $target: the merge failed, see $campaign/logs/$target.merge" >&2
            failed="$failed $target"
        fi
        grep -E '^MERGE-OUTER: [0-9]+ new files' "$campaign/logs/$target.merge" || true
        collect_findings "$target" "$campaign/findings/$target" || failed="$failed $target"
    done
}

# Stops this script's own workers (and the fuzzers they started).
stop_workers() {
    for pid in $pids; do
        pkill -P "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    exit 130
}

failed=""
pids=""
if [ -z "$workers" ]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorlaxe-fuzz-run.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT INT TERM
    for target in $targets; do
        mkdir -p "$scratch/$target" "$scratch/$target.findings"
        echo "== $target: $seconds s"
        # The scratch folder first: libFuzzer writes what it finds new there.
        ok=true
        run_worker "$target" "$scratch/$target.1" "$seconds" "$scratch/$target.findings" \
            "$scratch/$target" "tests/fuzz/corpus/$target" || ok=false
        collect_findings "$target" "$scratch/$target.findings" || ok=false
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$scratch/$target.1.log" || true
        if ! $ok; then
            failed="$failed $target"
            tail -n 60 "$scratch/$target.1.log"
        fi
    done
    report_runs "$scratch" "$seconds"
else
    campaign=${FUZZ_CAMPAIGN_DIR:-build-fuzz/campaign}
    mkdir -p "$campaign/logs"
    trap stop_workers INT TERM
    # With fewer workers than targets, the targets run in rounds that share
    # the time.
    # shellcheck disable=SC2086 # the list splits into one argument per target
    set -- $targets
    rounds=$((($# + workers - 1) / workers))
    round_seconds=$((seconds / rounds))
    [ "$round_seconds" -gt 0 ] || usage
    echo "fuzz: $workers worker(s) over $# target(s), $rounds round(s) of $round_seconds s"
    round=""
    n=0
    for target in $targets; do
        round="$round $target"
        n=$((n + 1))
        if [ $n -eq "$workers" ]; then
            # shellcheck disable=SC2086
            run_round $round
            round=""
            n=0
        fi
    done
    # shellcheck disable=SC2086
    [ -z "$round" ] || run_round $round
    report_runs "$campaign/logs" "$round_seconds"
fi

if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed (inputs saved in tests/fuzz/corpus/<target>/)" >&2
    exit 1
fi
echo "fuzz: no findings"
