#!/usr/bin/env python3
"""report.py - the summary of bench/run.sh: median times, ratios and peak
memory from the files it left in its results folder, then one line per
target saying met or not met.

    report.py RESULTS_FOLDER RUNS PROBLEMS [before]

With "before", an older build was timed beside the tool in every run
(BEFORE=...): its ratios are shown too, and the targets that compare with
it are judged.
"""
import json
import os
import sys

import floor_report
import options_report

results, runs, problems = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with_before = len(sys.argv) > 4 and sys.argv[4] == "before"
MIB = 1024 * 1024
IMAGES = {"big": 64 * MIB, "big_crlf": 64 * MIB, "huge": 400 * MIB}


def medians(name):
    """Median seconds of each command of one hyperfine run, by its name."""
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {r["command"]: r["median"] for r in json.load(f)["results"]}


def fewest_runs():
    """The fewest runs any timed command had."""
    counts = []
    for name in os.listdir(results):
        if name.endswith(".json"):
            with open(os.path.join(results, name)) as f:
                counts += [len(r["times"]) for r in json.load(f)["results"]]
    return min(counts) if counts else 0


def peaks():
    """Peak resident memory in bytes, by 'tool:input'."""
    table = {}
    with open(os.path.join(results, "memory.txt")) as f:
        for line in f:
            label, kib = line.split()
            table[label] = int(kib) * 1024
    return table


def user_system(name):
    """Mean user and system seconds of each command of one hyperfine run."""
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {r["command"]: (r["user"], r["system"]) for r in json.load(f)["results"]}


def fold_again(times):
    """Each command timed twice ("X" and "X, again") as the mean of both."""
    for key in [k for k in times if k.endswith(", again")]:
        base = key[: -len(", again")]
        if base in times:
            times[base] = (times[base] + times.pop(key)) / 2
    return times


def seconds(value):
    if value >= 0.1:
        return f"{value:.3f} s"
    return f"{value * 1000:.1f} ms" if value >= 0.01 else f"{value * 1000:.2f} ms"


usable = len(os.sched_getaffinity(0))


memory = peaks()
print(f"== summary: medians of at least {fewest_runs()} runs each, {usable} usable "
      f"processors of {os.cpu_count()}")
print(f"   {'input':<14}{'vorlaxe':>10}{'objcopy':>10}{'srec_cat':>10}"
      f"{'objcopy/v':>11}{'srec_cat/v':>11}   peak MiB (v / objcopy / srec_cat)")
ratios = {}
before_ratios = {}
NAMES = ("big", "big_crlf", "small", "sparse", "huge")
for name in NAMES:
    t = medians("time-" + name)
    if "vorlaxe" not in t or "objcopy" not in t:
        continue
    srec = t.get("srec_cat")
    ratios[name] = (t["objcopy"] / t["vorlaxe"], srec and srec / t["vorlaxe"])
    if "before" in t:
        before_ratios[name] = (t["objcopy"] / t["before"], srec and srec / t["before"],
                               t["before"])
    mem = " / ".join(f"{memory[tool + ':' + name] / MIB:.1f}" if tool + ":" + name in memory
                     else "-" for tool in ("vorlaxe", "objcopy", "srec_cat"))
    srec_time = seconds(srec) if srec else "-"
    srec_ratio = f"{ratios[name][1]:.1f}x" if srec else "-"
    print(f"   {name + '.hex':<14}{seconds(t['vorlaxe']):>10}{seconds(t['objcopy']):>10}"
          f"{srec_time:>10}{ratios[name][0]:>10.1f}x{srec_ratio:>11}   {mem}")
for name in NAMES:
    b = before_ratios.get(name)
    if b:
        srec = f", srec_cat / before {b[1]:.1f}x" if b[1] else ""
        print(f"   {name + '.hex':<14}before {seconds(b[2])}: objcopy / before {b[0]:.1f}x{srec}"
              f" (now {ratios[name][0]:.1f}x)")

times = user_system("time-big")
if "vorlaxe" in times:
    u, sy = times["vorlaxe"]
    line = f"   big.hex user {u * 1000:.0f} ms, system {sy * 1000:.0f} ms"
    if "before" in times:
        bu, bs = times["before"]
        line += f" (before: user {bu * 1000:.0f} ms, system {bs * 1000:.0f} ms)"
    print(line)

cores = fold_again(medians("processors"))
one_core_ratio = None
if cores:
    shown = ", ".join(f"{k} {seconds(v)}" for k, v in cores.items())
    print(f"   big.hex on {shown}")
    if "before, 1 processor" in cores:
        one_core_ratio = cores["1 processor"] / cores["before, 1 processor"]

example = fold_again(medians("example"))
example_ratio = None
if example:
    print("   the bundled example: " + ", ".join(f"{k} {seconds(v)}" for k, v in example.items()))
    if "before" in example:
        example_ratio = example["vorlaxe"] / example["before"]

library = medians("time-big")
library_ratio = None
if "library" in library and "vorlaxe" in library:
    library_ratio = library["library"] / library["vorlaxe"]
    print(f"   big.hex through the library {seconds(library['library'])} against the tool "
          f"{seconds(library['vorlaxe'])}: {library_ratio:.2f}x", end="")
    if "library, input read" in library:
        read = library["library, input read"]
        print(f"; input read into a buffer first {seconds(read)}: "
              f"{read / library['vorlaxe']:.2f}x", end="")
    print()

overlap = medians("time-overlap")
overlap_ratio = None
if len(overlap) == 2:
    overlap_ratio = overlap["overlap4"] / overlap["plain4"]
    print(f"   overlap4.hex {seconds(overlap['overlap4'])} against plain4.hex "
          f"{seconds(overlap['plain4'])}: {overlap_ratio:.2f}x")

with open(os.path.join(results, "crc.txt")) as f:
    crc_state = f.read().strip()
crc = fold_again(medians("crc"))
crc_added = None
if len(crc) == 3:
    crc_added = crc["conversion+crc"] / crc["conversion"] - 1
    print(f"   CRC-32, big.hex: conversion {seconds(crc['conversion'])}, with CRC-32 "
          f"{seconds(crc['conversion+crc'])} (+{crc_added * 100:.1f}%), srec_cat's CRC-32 "
          f"{seconds(crc['srec_cat crc'])} ({crc['srec_cat crc'] / crc['conversion+crc']:.1f}x)")
if crc_state != "measured":
    print(f"   CRC-32: {crc_state}")

# The options and flawed inputs on big.hex (bench/options.sh).
option_targets = options_report.report(results)

judged = runs >= 5 and fewest_runs() >= 5
# The floor's figures and targets (bench/floor.sh), then the others.
floor_report.report(results, judged)
print("== targets")
if not judged:
    print("   (fewer than 5 runs: no target is judged)")


def target(text, value, ok, shown, timed=True):
    print(f"   {text}: {options_report.verdict(value, ok, shown, timed, judged)}")


for name, label in (("big", "LF"), ("big_crlf", "CR LF")):
    r = ratios.get(name)
    target(f"64 MiB {label}, at least 10x faster than objcopy", r,
           r and r[0] >= 10, r and f"{r[0]:.1f}x")
    target(f"64 MiB {label}, at least 50x faster than srec_cat", r,
           r and r[1] >= 50, r and f"{r[1]:.1f}x")
if with_before:
    target("64 MiB LF on one processor no slower than before (within 5% noise)", one_core_ratio,
           one_core_ratio is not None and one_core_ratio <= 1.05,
           one_core_ratio and f"{one_core_ratio:.2f}x")
    target("the bundled example no slower than before (within 5% noise)", example_ratio,
           example_ratio is not None and example_ratio <= 1.05,
           example_ratio and f"{example_ratio:.2f}x")
else:
    print("   one processor and the bundled example against before: not judged (BEFORE not set)")
r = ratios.get("huge")
if r or "huge" in memory:
    target("1 GB input, at least 5x faster than objcopy", r, r and r[0] >= 5, r and f"{r[0]:.1f}x")
for name, label in (("big", "64 MiB LF"), ("big_crlf", "64 MiB CR LF"), ("huge", "1 GB")):
    used = memory.get("vorlaxe:" + name)
    if name == "huge" and used is None:
        continue
    limit = IMAGES[name] + 16 * MIB
    target(f"{label}, peak memory at most the image + 16 MiB", used,
           used is not None and used <= limit,
           used and f"{used / MIB:.1f} MiB, limit {limit / MIB:.0f} MiB")
target("CRC-32 over the 64 MiB image adds at most 10%", crc_added,
       crc_state == "measured" and crc_added is not None and crc_added <= 0.10,
       crc_added is not None and f"+{crc_added * 100:.1f}%"
       + ("" if crc_state == "measured" else ", " + crc_state))
target("64 MiB LF through the library within 10% of the tool's time", library_ratio,
       library_ratio is not None and library_ratio <= 1.10,
       library_ratio and f"{library_ratio:.2f}x")
# The library's callers: the ratio at the end of each line the bench wrote.
callers = {}
callers_path = os.path.join(results, "library_callers.txt")
if os.path.exists(callers_path):
    with open(callers_path) as f:
        for line in f:
            kind = line.split(" ", 1)[0]
            if kind in ("small", "large") and "x" in line and "WRONG" not in line:
                callers[kind] = float(line.rsplit(": ", 1)[1].split("x")[0])
small, large = callers.get("small"), callers.get("large")
target("8 library callers on small images, at least 5x the throughput of one", small,
       small is not None and small >= 5, small and f"{small:.2f}x")
target("8 simultaneous library calls with parallel passes no longer than one after another",
       large, large is not None and large <= 1.0, large and f"{large:.2f}x the time")
target("overlap file in less than 5x the time without overlaps", overlap_ratio,
       overlap_ratio is not None and overlap_ratio < 5,
       overlap_ratio and f"{overlap_ratio:.2f}x")
for text, value, met, shown, timed in option_targets:
    target(text, value, met, shown, timed)
target("every output as the peers' and as expected", True, problems == 0,
       "all identical" if problems == 0 else f"{problems} problem(s) above", timed=False)
