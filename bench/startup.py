#!/usr/bin/env python3
"""Start-up benchmark: time from process start to the page's first paint and, for Velmora, to its main
page being shown and taking input (the start-up splash gone), and the memory (PSS) of the running
program with its web processes once it is there, for Velmora beside a bare WebKitGTK window. The
splash stays a fixed 1,500 ms once its loads are done; that part is reported apart. Each run waits
for the main page however long a busy machine takes, and the report gives the slowest run and the
load it ran under. Run inside a display (bench/startup.sh provides one)."""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = int(os.environ.get("RUNS", "5"))
# Seconds between the first paint and reading the memory; the image library loads in the background
# within a few seconds of the start, so SETTLE=10 reads the memory with it loaded.
SETTLE = float(os.environ.get("SETTLE", "2"))


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [pid]
    while frontier:
        p = frontier.pop()
        found.append(p)
        frontier.extend(children.get(p, []))
    return found


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


# The console lines the pages write at each point of their start.
FIRST_PAINT = b"App: first paint"
MAIN_PAGE = b"App: main page shown"
# The splash's fixed pause and fade once both start-up loads are done.
SPLASH_FIXED_MS = 1500
# How often a long wait says that it is still waiting.
PROGRESS_EVERY_S = 30


def measure(command, env, marks):
    """Milliseconds from process start to each console mark, and the PSS in KiB after the last. Waits
    as long as the program runs without writing them all: a busy machine can take minutes."""
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = {}
    # Set once every mark is seen, or once the program's output ends (it exited).
    over = threading.Event()

    def watch():
        # Reads to the end, so that the program never blocks on a full pipe while it is measured.
        for line in proc.stdout:
            for mark in marks:
                if mark in line and mark not in seen:
                    seen[mark] = time.monotonic()
            if len(seen) == len(marks):
                over.set()
        over.set()

    threading.Thread(target=watch, daemon=True).start()
    while not over.wait(PROGRESS_EVERY_S):
        print(f"  still waiting for {command[0]} after {time.monotonic() - start:.0f} s"
              f" (load {os.getloadavg()[0]:.1f})", file=sys.stderr, flush=True)
    if len(seen) < len(marks):
        code = proc.wait()
        missing = [m.decode() for m in marks if m not in seen]
        raise RuntimeError(f"{command[0]} exited ({code}) without writing {missing}")
    time.sleep(SETTLE)  # let the page settle before reading memory
    memory = pss_kib(proc.pid)
    proc.terminate()
    proc.wait()
    return [(seen[mark] - start) * 1000 for mark in marks], memory


def main():
    app, bare = sys.argv[1], sys.argv[2]
    results = {}
    for name, command, marks in (("velmora", [app], [FIRST_PAINT, MAIN_PAGE]), ("bare WebKitGTK", [bare], [FIRST_PAINT])):
        times, memories = [], []
        load_before = os.getloadavg()[0]
        for _ in range(RUNS):
            with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                           XDG_CONFIG_HOME=f"{home}/config", XDG_STATE_HOME=f"{home}/state",
                           XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1")
                t, m = measure(command, env, marks)
            times.append(t)
            memories.append(m)
        medians = [statistics.median(run[i] for run in times) for i in range(len(marks))]
        results[name] = (medians, statistics.median(memories))
        last = [run[-1] for run in times]
        print(f"{name:>16}: {marks[-1].decode()!r} after {min(last):.0f} to {max(last):.0f} ms in {RUNS} runs"
              f" (load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after)")
        print(f"{name:>16}: first paint {medians[0]:7.0f} ms   PSS {results[name][1] / 1024:7.1f} MiB"
              f"   (median of {RUNS})")
    (t_app, m_app), (t_bare, m_bare) = results["velmora"], results["bare WebKitGTK"]
    interactive = t_app[1]
    print(f"{'velmora':>16}: main page interactive (splash gone) {interactive:7.0f} ms after process start,"
          f" of which the splash's fixed {SPLASH_FIXED_MS} ms; without it {interactive - SPLASH_FIXED_MS:7.0f} ms")
    print(f"{'ratio':>16}: first paint {t_app[0] / t_bare[0]:7.2f} x      PSS {m_app / m_bare:7.2f} x   (goal: at most 1.3 x)")


if __name__ == "__main__":
    main()
