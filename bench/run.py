#!/usr/bin/env python3
"""Runs every Kestrum benchmark and prints each figure beside its goal.

Every figure is a ratio against a baseline measured in the same run (these
machines are noisy), or a count that does not depend on the machine's speed
(instructions under callgrind, bytes written to a terminal).

    python3 bench/run.py [--build DIR] [--quick] [--markdown]

--build names the CMake build directory (default: build). --quick runs
small sizes and few repetitions, in seconds, so that CI keeps the
benchmarks building and running; its figures are rough. --markdown prints
the summary as a table for bench/README.md.
"""

import argparse
import curses
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Results:
    """The summary: one row per figure, with its goal and verdict."""

    def __init__(self):
        self.rows = []

    def add(self, what, figure, goal="", met=None, note=""):
        verdict = "" if met is None else ("yes" if met else "NO")
        self.rows.append((what, figure, goal, verdict, note))
        print(f"  {what:<50} {figure:<44} {goal:<14} {verdict}", flush=True)

    def missed(self):
        return [r for r in self.rows if r[3] == "NO"]


class Unmeasured(Exception):
    """A measure that could not be taken: a program failed or is unfinished."""


def section(title):
    print(f"\n{title}", flush=True)


def run(cmd, env=None, timeout=600):
    """Runs cmd and returns its standard output; stops the run on failure."""
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       env=env, timeout=timeout)
    if p.returncode != 0:
        raise Unmeasured(f"{os.path.basename(cmd[0])} failed ({p.returncode}): {p.stderr.strip()[-300:]}")
    return p.stdout


def peakrss(cmd):
    """Peak resident memory of one run of cmd, in KiB, as the tool prints it."""
    return peakrss_env(cmd, None)


def peakrss_env(cmd, env):
    """peakrss, with cmd run in env."""
    m = re.search(r"^peak (\d+)$", run(cmd, env=env), re.M)
    if not m:
        raise Unmeasured(f"{' '.join(cmd)} printed no peak")
    return int(m.group(1))


def gbench(tools, args):
    """Runs kestrum_bench and returns {name: best repetition}."""
    out = os.path.join(tools["data"], "bench.json")
    run([tools["bench"], f"--data={tools['data']}", f"--benchmark_out={out}",
         "--benchmark_out_format=json", "--benchmark_format=console"] + args, timeout=1200)
    with open(out) as f:
        data = json.load(f)
    best = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise Unmeasured(f"{b['name']}: {b.get('error_message')}")
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].removesuffix("/real_time")
        # The fastest repetition: noise only ever makes a run slower.
        if name not in best or b["real_time"] < best[name]["real_time"]:
            best[name] = b
    return best


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale


def npairs(quick):
    """How many times a figure's program and its baseline run by turns."""
    return 5 if quick else 7


def middle(ratios, fmt="{:.2f}"):
    """The median of the ratios of the pairs, with their spread, as text."""
    return (fmt.format(statistics.median(ratios)) + " (" + fmt.format(min(ratios)) + " to " +
            fmt.format(max(ratios)) + f", {len(ratios)} pairs)")


# ---------------------------------------------------------------- reading

def reading(tools, res, quick):
    section("Reading a configuration file (ratio of throughput to one read+memchr pass)")
    sizes = [1, 4, 16] if quick else [16, 64, 256]
    mid = sizes[1]
    reps = ["--benchmark_repetitions=1", "--benchmark_min_time=0.01"] if quick else \
           ["--benchmark_repetitions=5", "--benchmark_min_time=0.3"]
    best = gbench(tools, ["--benchmark_filter=^read/", "--read=" + ",".join(map(str, sizes)),
                          "--save=", "--keys=0"] + reps)
    for kind, goal in (("preamble", 0.5), ("dropped", 0.2)):
        label = {"preamble": "preamble", "dropped": "dropped names"}[kind]
        for mib in sizes:
            k = best[f"read/kestrum/{kind}/{mib}"]
            b = best[f"read/base/{kind}/{mib}"]
            ratio = k["bytes_per_second"] / b["bytes_per_second"]
            judged = mib == mid
            res.add(f"read, {mib} MiB {label}", f"{ratio:.2f} of baseline",
                    f">= {goal}" if judged else "", ratio >= goal if judged else None)
        # Time growth over size growth, divided by the baseline's own: the
        # machine's caches favour the smallest file for every reader alike.
        grow = lambda who: (seconds(best[f"read/{who}/{kind}/{sizes[-1]}"]) /
                            seconds(best[f"read/{who}/{kind}/{sizes[0]}"])) / (sizes[-1] / sizes[0])
        growth = grow("kestrum") / grow("base")
        upper = (seconds(best[f"read/kestrum/{kind}/{sizes[-1]}"]) /
                 seconds(best[f"read/kestrum/{kind}/{mid}"])) / (sizes[-1] / mid)
        res.add(f"read, {label}: time growth / size growth",
                f"{growth:.2f} ({sizes[0]} to {sizes[-1]} MiB)", "<= 1.1", growth <= 1.1,
                f"{grow('kestrum'):.2f} before dividing by the baseline's {grow('base'):.2f}; "
                f"{upper:.2f} from {mid} to {sizes[-1]} MiB, undivided")
        rss = {}
        for mib in sizes:
            path = os.path.join(tools["data"], f"{kind}-{mib}.cfg")
            rss[mib] = min(peakrss([tools["tool"], "read", path]) for _ in range(3))
        spread = max(rss.values()) - min(rss.values())
        res.add(f"read, {label}: peak memory spread",
                f"{spread} KiB ({'/'.join(str(rss[m]) for m in sizes)} KiB)", "<= 1024 KiB",
                spread <= 1024)


# ----------------------------------------------------------------- saving

def saving(tools, res, quick):
    section("Saving (ratio of throughput to copying the same bytes with read/write)")
    sizes = [0, 1, 4] if quick else [0, 16, 64]
    mintime = "0.01" if quick else "0.5"
    # One pass of every save benchmark at a time, passes repeated: within a
    # pass each size's copies run just before its save, so that a slow
    # spell of the machine falls on both of a pair, never on one block.
    synced, plain, growth = {m: [] for m in sizes}, {m: [] for m in sizes}, []
    for _ in range(npairs(quick)):
        best = gbench(tools, ["--benchmark_filter=^save/", "--read=", "--save=" + ",".join(map(str, sizes)),
                              "--keys=0", "--benchmark_repetitions=1", f"--benchmark_min_time={mintime}"])
        for mib in sizes:
            k = best[f"save/kestrum/{mib}"]["bytes_per_second"]
            synced[mib].append(k / best[f"save/synccopy/{mib}"]["bytes_per_second"])
            plain[mib].append(k / best[f"save/copy/{mib}"]["bytes_per_second"])
        grow = lambda who: (seconds(best[f"save/{who}/{sizes[2]}"]) /
                            seconds(best[f"save/{who}/{sizes[1]}"])) / (sizes[2] / sizes[1])
        growth.append(grow("kestrum") / grow("synccopy"))
    for mib in (sizes[0], sizes[-1]):
        label = f"{mib} MiB preamble" if mib else "empty preamble"
        r = statistics.median(synced[mib])
        res.add(f"save, {label}, vs copy+fsync+rename", f"{middle(synced[mib])} of baseline", ">= 0.5",
                r >= 0.5)
        res.add(f"save, {label}, vs plain copy", f"{middle(plain[mib])} of baseline", "", None,
                "the plain copy is never on disk")
    # The same pairs as times: the save's against the copy's.
    times = [1 / r for r in synced[sizes[-1]]]
    t = statistics.median(times)
    res.add(f"save, {sizes[-1]} MiB preamble, time vs copy+fsync+rename", middle(times) + " x", "<= 1.1",
            t <= 1.1, "a file written just before: its preamble read as it is copied and by the last check")
    g = statistics.median(growth)
    res.add("save: time growth / preamble growth", middle(growth), "<= 1.1", g <= 1.1,
            f"from {sizes[1]} to {sizes[2]} MiB, divided by the copy's own growth in the same pass")
    rss = {m: peakrss([tools["tool"], "save", os.path.join(tools["data"], f"save-{m}.cfg")])
           for m in (sizes[0], sizes[-1])}
    res.add("save: peak memory, big vs empty preamble",
            f"{rss[sizes[-1]] - rss[sizes[0]]:+d} KiB", "", None)


def tail(tools, res, quick):
    """A hard-linked file (saved in place, through a backup) whose old table
    part is huge: memory must not grow with it, and the save should cost
    about what copying those bytes once with fsync costs."""
    mib = 32 if quick else 1024
    section(f"Saving in place over a {mib} MiB tail (hard-linked file)")
    master = os.path.join(tools["data"], f"tail-{mib}.master")
    line = b"x" * 63 + b"\n"  # a name without a number: the reader drops it
    if not os.path.exists(master) or os.path.getsize(master) < mib << 20:
        with open(master, "wb") as f:
            f.write(b"notes\n*Length\nm 1\n")
            chunk = line * (1 << 14)
            for _ in range(mib):
                f.write(chunk)
    small = os.path.join(tools["data"], "tail-0.master")
    with open(small, "wb") as f:
        f.write(b"notes\n*Length\nm 1\n")

    def prepare(src, k):
        """Copies src to k hard-linked files, as a person's file is:
        written a while before the program reads it, so that the save may
        trust its time stamps. Returns their paths."""
        paths = []
        for i in range(k):
            path = os.path.join(tools["data"], f"tail-{i}.cfg")
            for p in (path, path + ".link"):
                if os.path.exists(p):
                    os.unlink(p)
            shutil.copyfile(src, path)
            os.link(path, path + ".link")
            paths.append(path)
        time.sleep(3.1)
        return paths

    def saved(path):
        out = run([tools["tool"], "save", path], timeout=1200)
        peak = int(re.search(r"^peak (\d+)$", out, re.M).group(1))
        secs = float(re.search(r"^seconds ([\d.]+)$", out, re.M).group(1))
        os.unlink(path + ".link")
        os.unlink(path)
        return peak, secs

    def synccopy(src):
        dst = os.path.join(tools["data"], "tail.copy")
        t0 = time.monotonic()
        with open(src, "rb") as i, open(dst, "wb") as o:
            while True:
                b = i.read(1 << 16)
                if not b:
                    break
                o.write(b)
            o.flush()
            os.fsync(o.fileno())
        t = time.monotonic() - t0
        os.unlink(dst)
        return t

    empty = saved(prepare(small, 1)[0])[0]
    # The save and the copy by turns, each pair on the same bytes. A small
    # tail's files are all made beforehand, with one wait for them to
    # settle; a large one's a file at a time, not to fill the disk.
    n = npairs(quick)
    ready = prepare(master, n) if quick else []
    peaks, ratios = [], []
    for i in range(n):
        path = ready[i] if quick else prepare(master, 1)[0]
        peak, secs = saved(path)
        peaks.append(peak)
        ratios.append(secs / synccopy(master))
    peak = min(peaks)
    r = statistics.median(ratios)
    res.add(f"save in place, {mib} MiB tail: peak memory vs empty save", f"{peak - empty:+d} KiB",
            "<= 8192 KiB", peak - empty <= 8192, f"{peak} KiB vs {empty} KiB")
    res.add(f"save in place, {mib} MiB tail: time vs copy+fsync", middle(ratios, "{:.2f}x"),
            "<= 2.0", r <= 2.0)


# ------------------------------------------------------------ key presses

KINDS = [("grid", "grid move"), ("list", "list move"), ("basename", "base name typing"),
         ("entryname", "entry name typing"), ("factor", "factor typing"),
         ("quantity", "quantity typing")]


def callgrind(cmd, tools, env=None):
    """Instructions callgrind counts for one run of cmd."""
    out = os.path.join(tools["data"], "callgrind.out")
    run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd, env=env,
        timeout=1200)
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise Unmeasured("callgrind wrote no totals")


def terminfo_keys(term):
    curses.setupterm(term, sys.__stdout__.fileno() if sys.__stdout__.isatty() else -1)
    caps = {"up": "kcuu1", "down": "kcud1", "left": "kcub1", "right": "kcuf1", "home": "khome",
            "end": "kend", "pgup": "kpp", "pgdn": "knp", "ins": "kich1", "del": "kdch1",
            "f2": "kf2", "bksp": "kbs"}
    keys = {name: curses.tigetstr(cap) for name, cap in caps.items()}
    keys.update({"tab": b"\t", "esc": b"\x1b", "space": b" ", "enter": b"\r"})
    return keys


def keyfile(path, names, keys):
    """Writes the key list for ptyrun; a lone Esc waits out the Esc delay."""
    with open(path, "w") as f:
        for n in names:
            data = n[1:].encode() if len(n) == 2 and n[0] == "c" else keys[n]
            f.write(data.hex() + (" wait 250" if n == "esc" else "") + "\n")


def typed(text):
    return ["c" + c for c in text]


GRIDMOVES = ["down", "right", "down", "left", "up", "right", "pgdn", "home", "right", "end",
             "left", "pgup"]


def termenv():
    env = dict(os.environ)
    env.update({"TERM": "xterm-256color", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"})
    env.pop("NO_COLOR", None)
    return env


def keypresses(tools, res, quick):
    section("Work per key press")
    n = 200 if quick else 2000
    reps = ["--benchmark_repetitions=1", "--benchmark_min_time=0.01"] if quick else \
           ["--benchmark_repetitions=5", "--benchmark_min_time=0.2"]
    best = gbench(tools, ["--benchmark_filter=^keys/", "--read=", "--save=", f"--keys={n}"] + reps)
    # A pass is n keys of a kind, or n copies of a whole screen into the cells.
    base = best["keys/base"]
    for kind, label in KINDS:
        b = best[f"keys/{kind}"]
        ratio = b["real_time"] / base["real_time"]
        res.add(f"{label}, scripted console, time", f"{ratio:.2f} full-screen copies", "", None,
                f"{b['real_time'] * 1000 / n:.0f} ns a key on this machine")
    if not shutil.which("valgrind"):
        res.add("instructions per key", "valgrind missing", "", False)
        return
    small, large = (20, 40) if quick else (500, 1500)
    for kind, label in KINDS:
        a = callgrind([tools["tool"], "keys", kind, str(small)], tools)
        b = callgrind([tools["tool"], "keys", kind, str(large)], tools)
        res.add(f"{label}, scripted console, instructions", f"{(b - a) / (large - small):.0f}",
                "", None)
    # The same moves in the real program on a terminal, ncurses included,
    # and for the grid the floor with ncurses: mincurses drawing the very
    # cells those moves change.
    keys = terminfo_keys("xterm-256color")
    small, large = (10, 20) if quick else (60, 180)
    for label, lead, moves in (("grid move", ["space", "tab"], GRIDMOVES),
                               ("list move", ["space", "tab", "tab"], ["down", "down", "right"])):
        judged = label == "grid move"
        counts, floor = [], []
        for count in (small, large):
            names = lead + [moves[i % len(moves)] for i in range(count)] + ["esc"]
            counts.append(terminal_instructions(tools, names, keys, [tools["kestrum"], tools["cfg"]]))
            if judged:
                frames = os.path.join(tools["data"], "moves.frames")
                with open(frames + ".names", "w") as f:
                    f.write("\n".join(names) + "\n")
                run([tools["tool"], "frames", tools["cfg"], frames + ".names", frames])
                floor.append(terminal_instructions(tools, names, keys,
                                                   [tools["mincurses"], "--frames", frames]))
        per = (counts[1] - counts[0]) / (large - small)
        if per < 100:
            raise Unmeasured(f"{label}: {per:.0f} instructions a key; is the program drawing?")
        res.add(f"{label} on a terminal, instructions", f"{per:.0f}", "", None)
        if judged:
            base = (floor[1] - floor[0]) / (large - small)
            res.add(f"{label}, ncurses floor, instructions", f"{base:.0f}", "", None)
            res.add(f"{label} on a terminal, vs that floor", f"{per / base:.2f} x baseline", "<= 1.5",
                    per <= 1.5 * base)


def terminal_instructions(tools, names, keys, cmd):
    """Instructions callgrind counts for cmd run on a terminal over the keys."""
    path = os.path.join(tools["data"], "moves.keys")
    keyfile(path, names, keys)
    out = os.path.join(tools["data"], "callgrind.out")
    run([tools["pty"], "--keys", path, "--timeout", "600", "--",
         "valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + cmd,
        env=termenv(), timeout=900)
    with open(out) as f:
        return next(int(l.split()[1]) for l in f if l.startswith(("summary:", "totals:")))


# --------------------------------------------------------- bytes per key

def session():
    """A fixed session of a person's keys: every area, both editors."""
    s = ["space"] + typed("12.5") + ["tab"]
    s += GRIDMOVES * 5
    s += ["f2"] + typed("Metric") + ["left", "del", "end", "bksp", "home", "right", "tab"]
    s += ["down", "right", "tab"]
    s += (["down"] * 6 + ["right", "up", "left", "down"]) * 4
    s += ["f2"] + typed("rod") + ["tab"]
    s += ["right", "f2"] + typed("5.0292") + ["tab"]
    s += ["ins", "down", "del", "ins", "up", "del", "down", "down"]
    s += ["f2"] + typed("2.5") + ["tab", "left", "f2"] + typed("cubit") + ["tab"]
    s += ["tab", "home"] + typed("3") + ["end", "bksp"] + typed("7") + ["tab"]
    s += GRIDMOVES * 2 + ["del", "down", "tab"]
    s += ["up"] * 5 + ["ins", "f2"] + typed("9") + ["tab", "down", "del"]
    s += ["tab", "tab", "pgdn", "f2"] + typed("Energy") + ["pgup", "tab", "tab"]
    s += ["right", "f2"] + typed("1e5") + ["tab", "tab", "esc", "cn"]
    return s


def terminal_bytes(tools, res, quick):
    section("Bytes sent to the terminal (ratio to the fewest bytes that show each change)")
    keys = terminfo_keys("xterm-256color")
    names = session()
    path = os.path.join(tools["data"], "session.keys")
    with open(path + ".names", "w") as f:
        f.write("\n".join(names) + "\n")
    keyfile(path, names, keys)
    bound = run([tools["tool"], "replay", tools["cfg"], path + ".names"])
    sent = run([tools["pty"], "--keys", path, "--log", os.path.join(tools["data"], "session.log"),
                "--", tools["kestrum"], tools["cfg"]], env=termenv())
    b, s = parse_pty(bound), parse_pty(sent)
    if s.get("first", 0) < b["first"] / 2:
        raise Unmeasured(f"kestrum wrote {s.get('first', 0)} bytes for its first screen: "
                         "is the terminal backend built?")
    per = sorted(int(k[3:]) for k in b if k.startswith("key"))
    total_b = sum(b[f"key{k}"] for k in per)
    total_s = sum(s.get(f"key{k}", 0) for k in per)
    worst = max(per, key=lambda k: s.get(f"key{k}", 0) / max(b[f"key{k}"], 1))
    res.add(f"{len(per)} keys of a session, bytes", f"{total_s / total_b:.2f} x bound",
            "<= 1.5", total_s <= 1.5 * total_b,
            f"{total_s} bytes sent, bound {total_b}; worst key {worst} ({names[worst]}): "
            f"{s.get(f'key{worst}', 0)} vs {b[f'key{worst}']}")
    res.add("first full screen, bytes", f"{s['first'] / b['first']:.2f} x bound", "", None,
            f"{s['first']} bytes sent, bound {b['first']}")
    tools["session"] = (names, b, s)


def parse_pty(text):
    out = {}
    for line in text.splitlines():
        f = line.split()
        if f[0] in ("start",):
            out[f[0]] = float(f[1])
        elif f[0] in ("first", "exit", "peak", "status"):
            out[f[0]] = int(f[1])
        elif f[0] == "key":
            out[f"key{f[1]}"] = int(f[2])
    return out


# ---------------------------------------------------------------- start-up

def startup(tools, res, quick):
    section("Start-up (ratio to a minimal ncurses program that writes one screen)")
    keys = terminfo_keys("xterm-256color")
    one = os.path.join(tools["data"], "one.keys")
    keyfile(one, ["space"], keys)
    two = os.path.join(tools["data"], "two.keys")
    keyfile(two, ["space", "esc"], keys)
    # The baseline draws the very picture kestrum shows first.
    picture = os.path.join(tools["data"], "intro.cells")
    run([tools["tool"], "intro", picture])
    runs = 5 if quick else 40
    mine, base = [], []
    for _ in range(runs):
        # Alternate, so that a slow spell of the machine hits both alike.
        base.append(parse_pty(run([tools["pty"], "--keys", one, "--", tools["mincurses"], picture],
                                  env=termenv())))
        mine.append(parse_pty(run([tools["pty"], "--keys", two, "--", tools["kestrum"], tools["cfg"]],
                                  env=termenv())))
    if min(m["first"] for m in mine) < 1000:
        raise Unmeasured("kestrum wrote no first screen: is the terminal backend built?")
    t = statistics.median(m["start"] for m in mine) / statistics.median(b["start"] for b in base)
    res.add("time to the first screen", f"{t:.2f} x baseline", "<= 1.25", t <= 1.25,
            f"median of {runs} runs each")
    r = statistics.median(m["peak"] for m in mine) / statistics.median(b["peak"] for b in base)
    res.add("peak memory (RSS)", f"{r:.2f} x baseline", "<= 1.4", r <= 1.4,
            f"{statistics.median(m['peak'] for m in mine):.0f} vs "
            f"{statistics.median(b['peak'] for b in base):.0f} KiB")


# Questions both programs understand, from the default table's units.
BATCH_PAIRS = [("metre", "foot"), ("inch", "centimetre"), ("mile", "kilometre"), ("yard", "metre"),
               ("foot", "inch"), ("kilogram", "pound"), ("pound", "ounce"), ("joule", "calorie"),
               ("watt", "horsepower"), ("hour", "second"), ("bar", "psi"), ("metre", "mile")]


def batch(tools, res, quick):
    section("Many conversions at once (lines per second, beside GNU units -t in the same run)")
    n = 5000 if quick else 100000
    mine_in = os.path.join(tools["data"], "questions.txt")
    units_in = os.path.join(tools["data"], "questions.units")
    with open(mine_in, "w") as m, open(units_in, "w") as u:
        for i in range(n):
            a, b = BATCH_PAIRS[i % len(BATCH_PAIRS)]
            q = f"{(i % 997) * 0.25 + 1:g}"
            m.write(f"{q} {a} {b}\n")
            u.write(f"{q} {a}\n{b}\n")
    units = shutil.which("units")
    if not units:
        raise Unmeasured("GNU units is not installed (Debian package units)")

    def rate(cmd, path):
        with open(path) as f:
            t = time.monotonic()
            p = subprocess.run(cmd, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, timeout=600)
            t = time.monotonic() - t
        lines = p.stdout.count("\n")
        if p.returncode != 0 or lines != n:
            raise Unmeasured(f"{os.path.basename(cmd[0])} answered {lines} of {n} "
                             f"({p.returncode}): {p.stderr.strip()[-300:]}")
        return n / t

    # By turns, so that a slow spell of the machine falls on both of a pair.
    ratios, rates = [], []
    for _ in range(npairs(quick)):
        mine = rate([tools["kestrum"], "--convert", "-", "--file", tools["cfg"]], mine_in)
        theirs = rate([units, "-t"], units_in)
        ratios.append(mine / theirs)
        rates.append((mine, theirs))
    r = statistics.median(ratios)
    mine, theirs = sorted(rates, key=lambda p: p[0] / p[1])[len(rates) // 2]
    res.add(f"batch conversion of {n} mixed questions", middle(ratios, "{:.1f}") + " x units -t", ">= 10",
            r >= 10, f"{mine:.0f} lines/s against {theirs:.0f} in the median pair")


# ---------------------------------------------------------------- new forms

# Each form's lines, and beside each the plain question of the same units
# typed the same way that a person would ask without the form (71 in cm for
# 5 ft 11 in cm); temperatures and fuel economy have none, so theirs are
# plain questions of the table's units typed alike (symbols and aliases).
FORM_LINES = {
    "temperature": [("{q} C F", "{q} m ft"), ("{q} F C", "{q} ft m"), ("{q} K C", "{q} km mi"),
                    ("{q} celsius kelvin", "{q} kg lb"), ("{q} degF degR", "{q} lb kg")],
    "fuel economy": [("{q} L/100km US mpg", "{q} km/h mph"), ("{q} US mpg L/100km", "{q} mph km/h"),
                     ("{q} km/L imperial mpg", "{q} L US gal")],
    "sum in FROM": [("{q} ft 11 in cm", "{q12} in cm"), ("{q} st 4 lb kg", "{q14} lb kg"),
                    ("{q} h 30 min s", "{q60} min s")],
    "sum in TO": [("{q} cm ft+in", "{q} cm in"), ("{q} kg st+lb", "{q} kg lb"), ("{q} min h+min", "{q} min h")],
    "fraction": [("{q} 1/2 in cm", "{q}.5 in cm"), ("{q}/4 lb g", "0.{q} lb g"), ("{q} 3/8 in mm", "{q}.375 in mm")],
}


def forms(tools, res, quick):
    section("Temperatures, fuel economy, sums and fractions (ratios against plain questions, run by turns)")
    runs = 20 if quick else 200

    def once(words):
        t = time.perf_counter()
        p = subprocess.run([tools["kestrum"], "--convert"] + words + ["--file", tools["cfg"]],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if p.returncode != 0:
            raise Unmeasured(f"kestrum --convert {' '.join(words)} exited {p.returncode}")
        return time.perf_counter() - t

    plain = ["1", "metre", "foot"]
    for what, words in (("temperature", ["100", "C", "F"]), ("sum in FROM", ["5", "ft", "11", "in", "cm"]),
                        ("sum in TO", ["180", "cm", "ft+in"])):
        mine, base = [], []
        for _ in range(runs):
            base.append(once(plain))
            mine.append(once(words))
        r = statistics.median(mine) / statistics.median(base)
        res.add(f"one-shot {what} answer", f"{r:.2f} x a plain one", "<= 1.2", r <= 1.2,
                f"median of {runs} runs each")

    n = 5000 if quick else 100000

    def rate(path):
        with open(path) as f:
            t = time.monotonic()
            p = subprocess.run([tools["kestrum"], "--convert", "-", "--file", tools["cfg"]], stdin=f,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
            t = time.monotonic() - t
        if p.returncode != 0 or p.stdout.count("\n") != n:
            raise Unmeasured(f"--convert - on {os.path.basename(path)} ({p.returncode}): {p.stderr.strip()[-300:]}")
        return n / t

    for what, lines in FORM_LINES.items():
        new = os.path.join(tools["data"], f"form-{what.replace(' ', '-')}.txt")
        old = new.replace(".txt", ".plain")
        with open(new, "w") as f, open(old, "w") as g:
            for i in range(n):
                a, b = lines[i % len(lines)]
                q = i % 97 + 1
                f.write(a.format(q=q) + "\n")
                g.write(b.format(q=q, q12=q * 12 + 11, q14=q * 14 + 4, q60=q * 60 + 30) + "\n")
        ratios = []
        for _ in range(npairs(quick)):
            ratios.append(rate(new) / rate(old))
        r = statistics.median(ratios)
        res.add(f"--convert - of {n} lines: {what}", middle(ratios) + " x plain lines", ">= 0.9", r >= 0.9)


# ---------------------------------------------------------------- checking

def elapsed(cmd, env=None):
    """Seconds of one run of cmd, which may exit 0 or 1 (findings)."""
    t = time.monotonic()
    p = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    t = time.monotonic() - t
    if p.returncode not in (0, 1):
        raise Unmeasured(f"{' '.join(cmd)} exited {p.returncode}")
    return t


def checking(tools, res, quick):
    section("Checking a large file (--check beside --list of the same file, run by run)")
    src = open(tools["cfg"], "rb").read()
    star = src.index(b"*")
    pre_mib, spread_mib = (16, 2) if quick else (256, 16)
    pre = os.path.join(tools["data"], f"check-preamble-{pre_mib}.cfg")
    spread = os.path.join(tools["data"], f"check-spread-{spread_mib}.cfg")
    line = b"A line of notes before the table, never read by kestrum.\r\n"
    with open(pre, "wb") as f:
        f.write(line * ((pre_mib << 20) // len(line)))
        f.write(src[star:])
    # Every group's transform lines again and again, a blank line after each.
    groups = src[star:].split(b"*")[1:]
    with open(spread, "wb") as f:
        f.write(src[:star])
        for g in groups:
            lines = g.split(b"\r\n")
            body = b"".join(l + b"\r\n\r\n" for l in lines[1:] if l.strip())
            f.write(b"*" + lines[0] + b"\r\n")
            f.write(body * ((spread_mib << 20) // len(groups) // max(len(body), 1) + 1))
    # Peaks as the tool sees its child's: this script's own memory would
    # count in the peak of a child it forked.
    base_rss = min(peakrss([tools["tool"], "peak", tools["kestrum"], "--list", "--file", tools["cfg"]])
                   for _ in range(3))
    for path, what in ((pre, f"a {pre_mib} MiB preamble"), (spread, f"{spread_mib} MiB of spread table lines")):
        ratios = []
        for _ in range(npairs(quick)):
            tl = elapsed([tools["kestrum"], "--list", "--file", path])
            tc = elapsed([tools["kestrum"], "--check", "--file", path])
            ratios.append(tc / tl)
        rss = max(peakrss([tools["tool"], "peak", tools["kestrum"], "--check", "--file", path])
                  for _ in range(3))
        r = statistics.median(ratios)
        res.add(f"--check of {what}", f"{middle(ratios)} x --list", "<= 3", r <= 3)
        extra = (rss - base_rss) / 1024
        res.add(f"--check of {what}: peak memory", f"+{extra:.1f} MiB", "<= +8 MiB", extra <= 8,
                f"{rss} KiB against {base_rss} KiB for the default table")


# ------------------------------------------------------- shapes of input

def pairs(quick, mine, base, n=None):
    """Runs mine and base by turns, n times (npairs by default); returns the
    ratios of their times and the times themselves."""
    ratios, times = [], []
    for _ in range(n or npairs(quick)):
        tm, tb = mine(), base()
        ratios.append(tm / tb)
        times.append((tm, tb))
    return ratios, times


def msof(times, who):
    return statistics.median(t[who] for t in times) * 1e3


def shapes(tools, res, quick):
    """The shapes of input far from their floor until lately: --check of a
    file of many groups and of one group of long names against cat of the
    same file, a one-shot with a huge personal aliases file against the
    same without it, and the one-shot's own work above an empty program
    linked with the same libraries."""
    section("Shapes of input (each against its floor, run by turns)")
    src = open(tools["cfg"], "rb").read()
    star = src.index(b"*")
    mib = 16 if quick else 256
    many = os.path.join(tools["data"], f"many-groups-{mib}.cfg")
    if not os.path.exists(many):
        table = src[star:]
        with open(many, "wb") as f:
            f.write(src[:star] + table * ((mib << 20) // len(table) + 1))
    long = os.path.join(tools["data"], f"long-names-{mib}.cfg")
    if not os.path.exists(long):
        line = b"b" * 40 + b" 1\r\n"  # a group past its 14th transform
        with open(long, "wb") as f:
            f.write(b"*Length\r\n" + line * ((mib << 20) // len(line)))
    cat = shutil.which("cat")
    for path, what in ((many, f"a {mib} MiB file of many groups (a table repeated)"),
                       (long, f"one {mib} MiB group of long names")):
        ratios, times = pairs(quick, lambda: elapsed([tools["kestrum"], "--check", "--file", path]),
                              lambda: elapsed([cat, path]))
        r = statistics.median(ratios)
        res.add(f"--check of {what}", middle(ratios) + " x cat", "<= 3", r <= 3,
                f"{msof(times, 0):.1f} ms against {msof(times, 1):.1f} ms")

    # A person's own aliases file far past the limit of aliases read.
    amib = 4 if quick else 16
    homes = {}
    for name, size in (("none", 0), ("huge", amib << 20), ("huger", 4 * amib << 20)):
        home = os.path.join(tools["data"], f"aliases-{name}")
        os.makedirs(os.path.join(home, "kestrum"), exist_ok=True)
        path = os.path.join(home, "kestrum", "aliases")
        if not os.path.exists(path) or os.path.getsize(path) < size:
            with open(path, "w") as f:
                n, i = 0, 0
                while n < size:
                    line = f"myalias{i} = metre\n"
                    f.write(line)
                    n, i = n + len(line), i + 1
        homes[name] = home
    ask = [tools["kestrum"], "--convert", "3", "ft", "m", "--file", tools["cfg"]]
    envof = lambda name: dict(os.environ, XDG_CONFIG_HOME=homes[name])
    runs = 21 if quick else 101
    ratios, times = pairs(quick, lambda: elapsed(ask, envof("huge")), lambda: elapsed(ask, envof("none")),
                          runs)
    r = statistics.median(ratios)
    res.add(f"one-shot --convert with a {amib} MiB aliases file", middle(ratios) + " x without it",
            "<= 1.2", r <= 1.2, f"{msof(times, 0):.2f} ms against {msof(times, 1):.2f} ms")
    rss = {n: min(peakrss_env([tools["tool"], "peak"] + ask, envof(n)) for _ in range(9)) for n in homes}
    grow = rss["huger"] - rss["huge"]
    res.add(f"one-shot peak memory, {4 * amib} against {amib} MiB of aliases", f"{grow:+d} KiB",
            "<= 64 KiB", grow <= 64,
            f"{rss['none']} KiB without the file, {rss['huge']} and {rss['huger']} KiB with it")

    # The one-shot's own work: its time above an empty program with the
    # same libraries, and the whole against that program.
    empty = [tools["empty"]]
    ratios, times = pairs(quick, lambda: elapsed(ask, envof("none")), lambda: elapsed(empty), runs)
    own = msof(times, 0) - msof(times, 1)
    res.add("one-shot --convert 3 ft m, own work", f"{own:.2f} ms above the empty program",
            "<= 0.15 ms", own <= 0.15,
            f"{msof(times, 0):.2f} ms against {msof(times, 1):.2f} ms; {middle(ratios)} x")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--markdown", action="store_true")
    ap.add_argument("--only", help="comma-separated: read,save,tail,keys,bytes,start,batch,forms,check,shapes")
    args = ap.parse_args()
    b = os.path.abspath(args.build)
    tools = {"kestrum": os.path.join(b, "kestrum"),
             "bench": os.path.join(b, "bench", "kestrum_bench"),
             "tool": os.path.join(b, "bench", "kestrum_benchtool"),
             "pty": os.path.join(b, "bench", "ptyrun"),
             "mincurses": os.path.join(b, "bench", "mincurses"),
             "empty": os.path.join(b, "bench", "emptymain"),
             "data": os.path.join(b, "benchdata")}
    for name, path in tools.items():
        if name != "data" and not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: build first (cmake --build {args.build})")
    os.makedirs(tools["data"], exist_ok=True)
    # The session's table: the repository's default one, in a copy that no
    # run can change.
    tools["cfg"] = os.path.join(tools["data"], "convert.cfg")
    shutil.copyfile(os.path.join(ROOT, "convert.cfg"), tools["cfg"])

    # Pinned to one core where the system lets us: every program and its
    # baseline then run on the same core, by turns.
    pinned = "unpinned"
    try:
        core = max(os.sched_getaffinity(0))
        os.sched_setaffinity(0, {core})
        pinned = f"pinned to core {core}"
    except (AttributeError, OSError):
        pass
    started = time.monotonic()
    res = Results()
    only = set(args.only.split(",")) if args.only else {"read", "save", "tail", "keys", "bytes", "start", "batch", "forms", "check", "shapes"}
    print(f"Kestrum benchmarks ({'quick' if args.quick else 'full'} run, {pinned})")
    print(f"  {'figure':<50} {'measured':<44} {'goal':<14} met")
    failed = 0
    for name, measure in (("read", reading), ("save", saving), ("tail", tail), ("keys", keypresses),
                          ("bytes", terminal_bytes), ("start", startup), ("batch", batch), ("forms", forms),
                          ("check", checking), ("shapes", shapes)):
        if name not in only:
            continue
        try:
            measure(tools, res, args.quick)
        except (Unmeasured, subprocess.TimeoutExpired) as e:
            failed += 1
            res.add(f"{name}: not measured", "", "", False, str(e))
    print(f"\n{len(res.rows)} figures in {time.monotonic() - started:.0f} s; "
          f"{len(res.missed())} missed their goal")
    for r in res.rows:
        if r[4]:
            print(f"  {r[0]}: {r[4]}")
    if failed:
        print(f"{failed} measures could not be taken")
    if args.markdown:
        print("\n| figure | measured | goal | met |\n|---|---|---|---|")
        for what, figure, goal, verdict, _ in res.rows:
            print(f"| {what} | {figure} | {goal} | {verdict} |")
    # The figures are for people; only a measure that could not run fails.
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
