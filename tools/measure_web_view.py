#!/usr/bin/env python3
"""Start time and memory of the web view host, under an X display (Xvfb).

Runs tools/web_view_shell (built with the project) in several configurations:
  start:  process start to the main page loaded (the shell's own figure, from
          /proc/self/stat), median of several runs, main view only;
  memory: PSS of the shell and every process below it (the WebKit web and
          network processes), with the main view and two widget views showing
          the embedded document, 8 seconds after the last one loaded (the
          figures settle there; earlier ones are lower and vary).

  DISPLAY=:99 tools/measure_web_view.py [build/default/tools/web_view_shell]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHELL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "build", "default", "tools", "web_view_shell")

CONFIGS = [
    ("separate processes, browser cache, GPU on demand",
     ["--separate-processes", "--browser-cache", "--hardware-acceleration"]),
    ("separate processes, browser cache", ["--separate-processes", "--browser-cache"]),
    ("separate processes", ["--separate-processes"]),
    ("shared process, browser cache", ["--browser-cache"]),
    ("shared process (default)", []),
    ("shared process, memory limit 150 MB", ["--memory-limit", "150"]),
    ("shared process, memory limit 100 MB", ["--memory-limit", "100"]),
]


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def memory_kb(pid):
    """(PSS, USS, RSS) in kB. PSS shares library pages with every process that
    maps them, other programs' WebKit processes included; USS (private pages)
    does not depend on what else runs."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[1].isdigit():
                    values[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    uss = values.get("Private_Clean", 0) + values.get("Private_Dirty", 0)
    return values.get("Pss", 0), uss, values.get("Rss", 0)


def run(args, widgets, settle):
    data = tempfile.mkdtemp(prefix="qv-measure-")
    try:
        proc = subprocess.Popen([SHELL, "--data", data, "--widgets", str(widgets)] + args,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline().split()
        loaded_ms = float(line[1]) if len(line) == 2 and line[0] == "loaded" else None
        time.sleep(settle)
        pids = descendants(proc.pid)
        totals = [sum(m) / 1024.0 for m in zip(*(memory_kb(p) for p in pids))]
        proc.terminate()
        proc.wait(timeout=10)
        return loaded_ms, totals, len(pids)
    finally:
        shutil.rmtree(data, ignore_errors=True)


def main():
    if not os.environ.get("DISPLAY"):
        sys.exit("measure_web_view.py: needs DISPLAY (start Xvfb first)")
    print(f"{'configuration':40} {'start ms':>9} {'PSS MB':>8} {'USS MB':>8} {'RSS MB':>8} {'procs':>6}")
    for name, args in CONFIGS:
        starts = [run(args, 0, 0)[0] for _ in range(5)]
        starts = [s for s in starts if s is not None]
        mems = [run(args, 2, 8.0) for _ in range(3)]  # steady state: a few seconds after the load
        pss, uss, rss = (statistics.median(m[1][i] for m in mems) for i in range(3))
        procs = mems[0][2]
        start = statistics.median(starts) if starts else float("nan")
        print(f"{name:40} {start:9.0f} {pss:8.1f} {uss:8.1f} {rss:8.1f} {procs:6d}")


if __name__ == "__main__":
    main()
