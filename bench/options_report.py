#!/usr/bin/env python3
"""options_report.py - the summary of bench/options.sh: each option and
flawed input on the 64 MiB input as a ratio to the clean run of the same
hyperfine run (with BEFORE, the older build's too), then one line per
target saying met or not met.

    options_report.py RESULTS_FOLDER [RUNS]

bench/report.py calls report() inside its own summary and prints the
targets it returns among its own.
"""
import json
import os
import sys

# The cases in the order shown, and the ratio each is held to (None: shown
# without a target). -a's image is twice the size: it is shown against a
# clean input of the same image too, but judged against the clean run.
CASES = (
    ("with -w", 1.3),
    ("with -a", 1.3),
    ("clean 128 MiB image", None),
    ("with --json", 1.3),
    ("with --strict", 1.3),
    ("overlap near end", 1.3),
    ("malformed near end", 1.3),
    ("overlap in the middle", None),
    ("malformed in the middle", None),
)
TARGET_TEXT = {
    "with -w": "-w",
    "with -a": "-a (against the clean run, not the clean 128 MiB image)",
    "with --json": "--json",
    "with --strict": "--strict",
    "overlap near end": "one overlapping record at 90 %",
    "malformed near end": "one malformed line at 90 %",
}


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def load(results):
    """Median seconds and run count by command, each ", again" folded into
    its first series as the mean of both medians (kept as "X, first" and
    "X, last" too)."""
    path = os.path.join(results, "options.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        table = {r["command"]: [r["median"], len(r["times"])] for r in json.load(f)["results"]}
    for key in [k for k in table if k.endswith(", again")]:
        base = key[: -len(", again")]
        if base in table:
            again = table.pop(key)
            table[base + ", first"], table[base + ", last"] = table[base], again
            table[base] = [(table[base][0] + again[0]) / 2, min(table[base][1], again[1])]
    return table


def fewest_runs(results):
    return min((runs for _, runs in load(results).values()), default=0)


def report(results):
    """Prints the table; returns the targets as (text, value, met, shown,
    timed): value None when not measured."""
    t = load(results)
    problems_path = os.path.join(results, "options-problems.txt")
    problems = None
    if os.path.exists(problems_path):
        with open(problems_path) as f:
            problems = int(f.read())
    targets = []
    if "clean" in t:
        clean = t["clean"][0]
        before = t.get("before, clean", [None])[0]
        print(f"== options on big.hex: medians of at least {fewest_runs(results)} runs, ratios "
              "to the clean run (the mean of its first and last series)")
        for tool in ("", "before, "):
            if tool + "clean, first" in t:
                print(f"   {tool or 'vorlaxe, '}clean: first series "
                      f"{ms(t[tool + 'clean, first'][0])}, last {ms(t[tool + 'clean, last'][0])}")
        head = f"   {'case':<26}{'vorlaxe':>10}{'/clean':>9}{'target':>8}"
        if before:
            head += f"{'before':>10}{'/clean':>9}{'now/before':>12}"
        print(head)
        rows = (("clean", None),) + CASES
        for name, limit in rows:
            if name not in t:
                continue
            now = t[name][0]
            line = (f"   {name:<26}{ms(now):>10}{now / clean:>8.2f}x"
                    f"{f'{limit:.1f}x' if limit else '':>8}")
            was = t.get("before, " + name, [None])[0]
            if before and was:
                line += f"{ms(was):>10}{was / before:>8.2f}x{now / was:>11.2f}x"
            print(line)
        if "with -a" in t and "clean 128 MiB image" in t:
            wide = t["clean 128 MiB image"][0]
            line = f"   with -a against the clean 128 MiB image: {t['with -a'][0] / wide:.2f}x"
            if before and "before, with -a" in t and "before, clean 128 MiB image" in t:
                line += (f" (before: {t['before, with -a'][0] / t['before, clean 128 MiB image'][0]:.2f}x)")
            print(line)
    for name, limit in CASES:
        if limit is None:
            continue
        ratio = t[name][0] / t["clean"][0] if name in t and "clean" in t else None
        targets.append((f"64 MiB {TARGET_TEXT[name]} within {limit:.1f}x the clean run", ratio,
                        ratio is not None and ratio <= limit, ratio and f"{ratio:.2f}x", True))
    targets.append(("options inputs do what they are timed for (overlap messages, error line, "
                    "-a image)", problems, problems == 0,
                    "all as meant" if problems == 0 else f"{problems} problem(s) above", False))
    return targets


def verdict(value, met, shown, timed, judged):
    """A target's verdict; bench/report.py words its own targets so too."""
    if value is None:
        return "not met (not measured)"
    if timed and not judged:
        return f"not judged ({shown})"
    return f"{'met' if met else 'NOT MET'} ({shown})"


if __name__ == "__main__":
    folder = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    found = report(folder)
    print("== targets on big.hex's options")
    judged = runs >= 5 and fewest_runs(folder) >= 5
    if not judged:
        print("   (fewer than 5 runs: no target is judged)")
    for text, value, met, shown, timed in found:
        print(f"   {text}: {verdict(value, met, shown, timed, judged)}")
