#!/usr/bin/env python3
"""alternate.py - times commands of bench/run.sh in alternating rounds: every
round runs each command once, the order turned by one each round, so that
a machine that drifts (other jobs come and go) moves all of them alike.
Writes hyperfine's JSON shape (results: command, times, median), with each
command's peak resident memory beside it.

    alternate.py OUT.json ROUNDS PREPARE NAME COMMAND [NAME COMMAND ...]

At least ROUNDS rounds, and as many more as fit in three seconds (as
hyperfine does), up to 20 times ROUNDS: the fast commands get hundreds,
which their medians need on a busy machine to tell a few per cent apart.
PREPARE is a shell command run before every timed run, untimed ("" for
none). Each COMMAND is split into words and started directly, without a
shell, as hyperfine -N does; its output goes to /dev/null. One untimed
round first warms the page cache.
"""
import json
import os
import shlex
import statistics
import subprocess
import sys
import time

out, rounds, prepare = sys.argv[1], int(sys.argv[2]), sys.argv[3]
pairs = sys.argv[4:]
names, commands = pairs[0::2], [shlex.split(c) for c in pairs[1::2]]
null = os.open(os.devnull, os.O_RDWR)


def run_once(words):
    """Wall seconds and peak resident KiB of one run."""
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    pid = os.posix_spawnp(words[0], words, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, null, 0),
                                        (os.POSIX_SPAWN_DUP2, null, 1),
                                        (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"alternate.py: {' '.join(words)} failed")
    return elapsed, usage.ru_maxrss


times = {name: [] for name in names}
peaks = {name: 0 for name in names}
for words in commands:
    run_once(words)
began = time.perf_counter()
r = 0
while r < rounds or (time.perf_counter() - began < 3 and r < 20 * rounds):
    r += 1
    for k in range(len(names)):
        i = (k + r) % len(names)
        elapsed, peak = run_once(commands[i])
        times[names[i]].append(elapsed)
        peaks[names[i]] = max(peaks[names[i]], peak)

with open(out, "w") as f:
    json.dump({"results": [{"command": n, "times": times[n], "median": statistics.median(times[n]),
                            "max_rss_kib": peaks[n]} for n in names]}, f)
for n in names:
    print(f"   {n:<28}{statistics.median(times[n]) * 1000:9.2f} ms"
          f"  (min {min(times[n]) * 1000:.2f}, max {max(times[n]) * 1000:.2f}, {r} runs)")
