#!/usr/bin/env python3
"""floor_report.py - the summary of bench/floor.sh: the tool against the
physical floor in both output conditions, the input sizes on all, two and
one processor, the bundled example against a bare process start and the
peak memory, then one line per target saying met or not met.

    floor_report.py RESULTS_FOLDER

bench/report.py calls report() inside its own summary.
"""
import json
import os
import sys

MIB = 1024 * 1024
IMAGES = {"big": ("64 MiB image", 64 * MIB), "huge": ("400 MiB image (1 GB HEX)", 400 * MIB)}
SIZES = (1, 4, 8, 12, 16, 20, 32, 64)


def load(results, name):
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return {r["command"]: r for r in json.load(f)["results"]}


def ms(seconds):
    return f"{seconds * 1000:.2f} ms"


def report(results, judged=True):
    """Prints the figures and then the targets; returns the targets as
    (text, met or None when not measured, shown)."""
    targets = []
    print("== the physical floor: medians of alternating runs")
    for name, (label, image) in IMAGES.items():
        for condition in ("removed", "existing"):
            t = load(results, f"floor-{name}-{condition}")
            if len(t) != 2:
                continue
            tool, floor = t["vorlaxe"]["median"], t["floor"]["median"]
            ratio = tool / floor
            print(f"   {label}, output {condition:<9}: vorlaxe {ms(tool)}, floor {ms(floor)}: "
                  f"{ratio:.2f}x ({len(t['vorlaxe']['times'])} runs)")
            targets.append((f"{label}, output {condition}, at most 1.5x the floor",
                            ratio <= 1.5, f"{ratio:.2f}x"))
        t = load(results, f"floor-{name}-removed")
        if "vorlaxe" in t and t["vorlaxe"].get("max_rss_kib"):
            peak = t["vorlaxe"]["max_rss_kib"] * 1024
            print(f"   {label}: peak memory {peak / MIB:.1f} MiB")
            targets.append((f"{label}, peak memory at most the image + 16 MiB",
                            peak <= image + 16 * MIB,
                            f"{peak / MIB:.1f} MiB, limit {(image + 16 * MIB) / MIB:.0f} MiB"))

    rows = [(mib, load(results, f"size-{mib}")) for mib in SIZES]
    rows = [(mib, t) for mib, t in rows if t]
    if rows:
        print(f"   {'HEX':>8}{'all':>11}{'2 procs':>11}{'1 proc':>11}{'all/1':>8}{'2/1':>8}")
        worst_all = worst_two = None
        for mib, t in rows:
            one = t["1 processor"]["median"]
            every = t["all processors"]["median"]
            two = t.get("2 processors", {}).get("median")
            all_ratio, two_ratio = every / one, two and two / one
            worst_all = max(worst_all or 0, all_ratio)
            if two_ratio:
                worst_two = max(worst_two or 0, two_ratio)
            print(f"   {str(mib) + ' MiB':>8}{ms(every):>11}{ms(two) if two else '-':>11}"
                  f"{ms(one):>11}{all_ratio:>8.3f}{two_ratio or 0:>8.3f}")
        targets.append(("by size, all processors at most 3% slower than the serial reader",
                        worst_all <= 1.03, f"worst {worst_all:.3f}x"))
        if worst_two:
            targets.append(("by size, 2 processors at most 3% slower than one",
                            worst_two <= 1.03, f"worst {worst_two:.3f}x"))

    t = load(results, "example-true")
    if "vorlaxe" in t and "/bin/true" in t:
        tool, bare = t["vorlaxe"]["median"], t["/bin/true"]["median"]
        line = f"   the bundled example {ms(tool)}, /bin/true {ms(bare)}: {tool / bare:.2f}x"
        if "floor" in t:
            floor = t["floor"]["median"]
            line += (f"; its floor {ms(floor)} ({floor / bare:.2f}x /bin/true, "
                     f"the tool {tool / floor:.2f}x the floor)")
        print(line)
        targets.append(("the bundled example at most 1.3x a bare process start",
                        tool / bare <= 1.3, f"{tool / bare:.2f}x"))
    print("== targets against the floor")
    for text, met, shown in targets:
        verdict = ("met" if met else "NOT MET") if judged else "not judged"
        print(f"   {text}: {verdict} ({shown})")
    return targets


if __name__ == "__main__":
    report(sys.argv[1])
