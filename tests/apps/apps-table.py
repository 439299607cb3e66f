#!/usr/bin/env python3
"""Reads the logs of one apps-harness VM run and prints its table.

Times are ms on the guest's CLOCK_MONOTONIC after the first notch's request
(the moment the guest asked the host for it); per run:
  first   first change of the application's scroll position
  changes how many times the position changed
  settle  last change, after the last wheel step (the service's last clone
          event with Rovelin; the last notch's kernel stamp without)
  dist    where the position ended, less where it started (px)
  paints  the toolkit's own paints in the run (Qt's paintEvent; "-" where
          the program logs none)
  frames  buffers the application sent the compositor (wl_surface.attach)
  wl      wl_pointer axis / axis_discrete / axis_value120 events received
  DOM     a page's DOM wheel events (browsers)
"""
import argparse
import re
import statistics
import sys
from pathlib import Path

# Wall-clock stamps: "[ms.µs]" (modulo 2^32 µs), or "[HH:MM:SS.µs]" (UTC in
# the VM) in the libwayland Chromium 13x carries.
WL_CLOCK = re.compile(r"^\[(\d+):(\d+):(\d+)\.(\d+)\]")
WL_STAMP = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+(?:\{[^}]*\}\s+)?(-> )?(wl_pointer|wl_surface)[@#]\d+\.(\w+)\((.*)\)")


PAGE_LINE = re.compile(r"ROVELIN (\d+\.\d+) (\w+) (\S+?)[\"']?(?:,? source|$|\s)")


def read_app(path, wayland_path):
    """The program's log; a page's lines (wall-clock ms) come with the
    browser's output and are put on the monotonic clock by the "epoch" line."""
    events, clocks, epoch = [], None, None
    if not path.exists():
        return events, clocks
    for line in path.read_text(errors="replace").splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "clocks":
            clocks = (float(parts[1]), float(parts[2]))
        elif len(parts) == 3 and parts[0] == "epoch":
            epoch = (float(parts[1]), float(parts[2]))
            clocks = epoch
        elif len(parts) == 3:
            try:
                events.append((float(parts[0]), parts[1], float(parts[2])))
            except ValueError:
                pass
    if epoch is not None and wayland_path.exists():
        for line in wayland_path.read_text(errors="replace").splitlines():
            m = PAGE_LINE.search(line)
            if not m:
                continue
            t = float(m.group(1)) - epoch[1] + epoch[0]
            value = 0.0 if m.group(2) == "wheel" else float(m.group(3).split(",")[0])
            events.append((t, m.group(2), value))
        events.sort()
    return events, clocks


def read_wayland(path, clocks):
    """wl_pointer events on the monotonic clock, from WAYLAND_DEBUG's stamps
    (wall-clock microseconds, modulo 2^32)."""
    out = []
    if not path.exists() or clocks is None:
        return out
    mono0, real0 = clocks
    real0_us = int(real0 * 1000) % (1 << 32)
    for line in path.read_text(errors="replace").splitlines():
        c = WL_CLOCK.match(line)
        if c:
            of_day_us = ((int(c.group(1)) * 60 + int(c.group(2))) * 60 + int(c.group(3))) * 1000000 + int(c.group(4))
            line = "[0.000]" + line[c.end():]
        m = WL_STAMP.match(line)
        if not m:
            continue
        if c:
            day_us = 86400 * 1000000
            t = mono0 + ((of_day_us - int(real0 * 1000) % day_us) % day_us) / 1000.0
        else:
            stamp_us = int(m.group(1)) * 1000 + int(m.group(2))
            t = mono0 + ((stamp_us - real0_us) % (1 << 32)) / 1000.0
        sent, interface, name = m.group(3) is not None, m.group(4), m.group(5)
        if interface == "wl_pointer" and not sent:
            out.append((t, name, m.group(6)))
        elif interface == "wl_surface" and sent and name == "attach":
            out.append((t, "attach", ""))
    return out


def read_runs(path):
    runs, current = [], None
    for line in path.read_text(errors="replace").splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        try:
            t = float(parts[0])
        except ValueError:
            continue
        if parts[1] == "run" and len(parts) == 6:
            current = {"app": parts[2], "mode": parts[3], "case": parts[4], "n": int(parts[5]),
                       "start": t, "requests": []}
            runs.append(current)
        elif parts[1] == "request" and current is not None:
            current["requests"].append((t, parts[2]))
        elif parts[1] in ("end", "finished", "error:"):
            if current is not None:
                current.setdefault("stop", t)
            current = None
    for a, b in zip(runs, runs[1:]):
        a.setdefault("stop", b["start"])
    for r in runs:
        r.setdefault("stop", r["start"] + 2000.0)
    return runs


def read_evdev(path):
    devices, wheel = {}, []
    if not path.exists():
        return wheel
    for line in path.read_text(errors="replace").splitlines():
        parts = line.split()
        if len(parts) >= 4 and parts[1] == "device":
            devices[parts[2]] = "clone" if parts[3].startswith("phys=rovelin-clone") else "mouse"
        elif len(parts) == 5 and parts[1] == "wheel":
            wheel.append((float(parts[0]), devices.get(parts[2], "mouse"), parts[3], int(parts[4])))
    return wheel


def measure(run, app_events, wl_events, wheel):
    t0 = run["requests"][0][0] if run["requests"] else run["start"]
    lo, hi = run["start"], run["stop"]
    changes = [(t, v) for t, k, v in app_events if k == "change" and lo <= t < hi]
    paints = [t for t, k, v in app_events if k == "paint" and lo <= t < hi]
    before = [v for t, k, v in app_events if t < lo and k in ("change", "frame", "paint", "ready")]
    start_value = before[-1] if before else 0.0
    mouse = [t for t, dev, code, v in wheel if dev == "mouse" and code == "notch" and lo <= t < hi]
    clone = [t for t, dev, code, v in wheel if dev == "clone" and lo <= t < hi]
    if run["mode"] == "with" and clone:
        last_step = clone[-1]
    elif mouse:
        last_step = mouse[-1]
    else:
        last_step = run["requests"][-1][0] if run["requests"] else t0
    wl = {"axis": 0, "axis_discrete": 0, "axis_value120": 0, "attach": 0}
    for t, name, args in wl_events:
        if lo <= t < hi and name in wl:
            wl[name] += 1
    return {
        "first": (changes[0][0] - t0) if changes else None,
        "changes": len(changes),
        "settle": (changes[-1][0] - last_step) if changes else None,
        "end": (changes[-1][0] - t0) if changes else None,
        "dist": (changes[-1][1] - start_value) if changes else 0.0,
        "paints": len(paints) if any(k == "paint" for t, k, v in app_events) else None,
        "dom": sum(1 for t, k, v in app_events if k == "wheel" and lo <= t < hi)
        if run["app"] in ("firefox", "chromium") else None,
        "latency": (mouse[0] - t0) if mouse else None,
        "steps": len(clone),
        **wl,
    }


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values, digits=0):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    m = statistics.median(values)
    lo, hi = min(values), max(values)
    f = f"{{:.{digits}f}}"
    if f.format(lo) == f.format(hi):
        return f.format(m)
    return f"{f.format(m)} ({f.format(lo)}–{f.format(hi)})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("logs", type=Path)
    ap.add_argument("--desktop", default="")
    args = ap.parse_args()
    runs = read_runs(args.logs / "runs.log")
    wheel = read_evdev(args.logs / "evdev.log")
    cache = {}
    results = {}
    for run in runs:
        key = (run["app"], run["mode"])
        if key not in cache:
            events, clocks = read_app(args.logs / f"{run['app']}-{run['mode']}.log",
                                      args.logs / f"{run['app']}-{run['mode']}.wl")
            cache[key] = (events, read_wayland(args.logs / f"{run['app']}-{run['mode']}.wl", clocks))
        events, wl_events = cache[key]
        results.setdefault((run["app"], run["case"], run["mode"]), []).append(measure(run, events, wl_events, wheel))

    names = {"gtk": "GTK 4", "qt": "Qt 6", "firefox": "Firefox ESR", "chromium": "Chromium", "one": "one notch", "three": "three notches, 80 ms apart",
             "downup": "down, up 100 ms later"}
    print(f"### {args.desktop}" if args.desktop else "### apps harness")
    print()
    print("Medians of the runs (min–max); ms after the first notch's request, on the guest's clock.")
    print()
    print("| application | case | Rovelin | runs | first motion ms | position changes | settle ms after last step | final distance px | paints | frames sent | wl axis / discrete / value120 | DOM wheel |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    order_app = {"gtk": 0, "qt": 1, "firefox": 2, "chromium": 3}
    order_case = {"one": 0, "three": 1, "downup": 2}
    order_mode = {"without": 0, "with": 1}
    for (app, case, mode), rs in sorted(results.items(), key=lambda kv: (order_app.get(kv[0][0], 9), order_case.get(kv[0][1], 9), order_mode.get(kv[0][2], 9))):
        wl = "{} / {} / {}".format(*(spread([r[k] for r in rs]) for k in ("axis", "axis_discrete", "axis_value120")))
        print(f"| {names.get(app, app)} | {names.get(case, case)} | {mode} | {len(rs)} | {spread([r['first'] for r in rs])} | "
              f"{spread([r['changes'] for r in rs])} | {spread([r['settle'] for r in rs])} | {spread([r['dist'] for r in rs])} | "
              f"{spread([r['paints'] for r in rs])} | {spread([r['attach'] for r in rs])} | {wl} | {spread([r['dom'] for r in rs])} |")
    latencies = [r["latency"] for (app, case, mode), rs in results.items() if mode == "without" for r in rs]
    steps = [r["steps"] for (app, case, mode), rs in results.items() if mode == "with" and case == "one" for r in rs]
    print()
    if any(v is not None for v in latencies):
        print(f"Request to the PS/2 mouse's kernel stamp (runs without Rovelin): {spread(latencies, 1)} ms.")
    if steps:
        print(f"Wheel events of the service's clone for one notch: {spread(steps)}.")
    # A harness that works moves every application in every run.
    still = sorted({f"{names.get(a, a)} {c} {m}" for (a, c, m), rs in results.items() for r in rs if r["changes"] == 0})
    if still:
        print(f"No motion in: {', '.join(still)}.")
    return 0 if results and not still else 1


if __name__ == "__main__":
    sys.exit(main())
