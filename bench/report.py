#!/usr/bin/env python3
"""report.py - the summary of bench/run.sh: median times, ratios and peak
memory from the files it left in its results folder, then one line per
target saying met or not met.

    report.py RESULTS_FOLDER RUNS PROBLEMS
"""
import json
import os
import sys

results, runs, problems = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
MIB = 1024 * 1024
IMAGE = 64 * MIB  # the image of big.hex and big_crlf.hex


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


def seconds(value):
    return f"{value:.3f} s" if value >= 0.1 else f"{value * 1000:.1f} ms"


memory = peaks()
print(f"== summary: medians of at least {fewest_runs()} runs each, {os.cpu_count()} cores")
print(f"   {'input':<14}{'vorlaxe':>10}{'objcopy':>10}{'srec_cat':>10}"
      f"{'objcopy/v':>11}{'srec_cat/v':>11}   peak MiB (v / objcopy / srec_cat)")
ratios = {}
for name in ("big", "big_crlf", "small", "sparse"):
    t = medians("time-" + name)
    if len(t) < 3:
        continue
    ratios[name] = (t["objcopy"] / t["vorlaxe"], t["srec_cat"] / t["vorlaxe"])
    mem = " / ".join(f"{memory.get(tool + ':' + name, 0) / MIB:.1f}"
                     for tool in ("vorlaxe", "objcopy", "srec_cat"))
    print(f"   {name + '.hex':<14}{seconds(t['vorlaxe']):>10}{seconds(t['objcopy']):>10}"
          f"{seconds(t['srec_cat']):>10}{ratios[name][0]:>10.1f}x{ratios[name][1]:>10.1f}x   {mem}")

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
crc = medians("crc")
crc_added = None
if len(crc) == 3:
    crc_added = crc["conversion+crc"] / crc["conversion"] - 1
    print(f"   CRC-32, big.hex: conversion {seconds(crc['conversion'])}, with CRC-32 "
          f"{seconds(crc['conversion+crc'])} (+{crc_added * 100:.1f}%), srec_cat's CRC-32 "
          f"{seconds(crc['srec_cat crc'])} ({crc['srec_cat crc'] / crc['conversion+crc']:.1f}x)")
if crc_state != "measured":
    print(f"   CRC-32: {crc_state}")

print("== targets")
judged = runs >= 5 and fewest_runs() >= 5
if not judged:
    print("   (fewer than 5 runs: no target is judged)")


def target(text, value, ok, shown, timed=True):
    if value is None:
        verdict = "not met (not measured)"
    elif timed and not judged:
        verdict = f"not judged ({shown})"
    else:
        verdict = f"{'met' if ok else 'NOT MET'} ({shown})"
    print(f"   {text}: {verdict}")


for name, label in (("big", "LF"), ("big_crlf", "CR LF")):
    r = ratios.get(name)
    target(f"64 MiB {label}, at least 6x faster than objcopy", r,
           r and r[0] >= 6, r and f"{r[0]:.1f}x")
    target(f"64 MiB {label}, at least 30x faster than srec_cat", r,
           r and r[1] >= 30, r and f"{r[1]:.1f}x")
for name, label in (("big", "LF"), ("big_crlf", "CR LF")):
    used = memory.get("vorlaxe:" + name)
    target(f"64 MiB {label}, peak memory at most the image + 8 MiB", used,
           used is not None and used <= IMAGE + 8 * MIB,
           used and f"{used / MIB:.1f} MiB, limit {(IMAGE + 8 * MIB) / MIB:.0f} MiB")
target("CRC-32 over the 64 MiB image adds at most 20%", crc_added,
       crc_state == "measured" and crc_added is not None and crc_added <= 0.20,
       crc_added is not None and f"+{crc_added * 100:.1f}%"
       + ("" if crc_state == "measured" else ", " + crc_state))
target("64 MiB LF through the library within 10% of the tool's time", library_ratio,
       library_ratio is not None and library_ratio <= 1.10,
       library_ratio and f"{library_ratio:.2f}x")
target("overlap file in less than 5x the time without overlaps", overlap_ratio,
       overlap_ratio is not None and overlap_ratio < 5,
       overlap_ratio and f"{overlap_ratio:.2f}x")
target("every output as the peers' and as expected", True, problems == 0,
       "all identical" if problems == 0 else f"{problems} problem(s) above", timed=False)
