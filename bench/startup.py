#!/usr/bin/env python3
"""Start-up benchmark: time from process start to the page's first paint, and the memory (PSS) of
the running program with its web processes, for Velmora beside a bare WebKitGTK window. Run inside
a display (bench/startup.sh provides one)."""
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


def measure(command, env):
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    painted = threading.Event()
    painted_at = [None]

    def watch():
        for line in proc.stdout:
            if b"App: first paint" in line and not painted.is_set():
                painted_at[0] = time.monotonic()
                painted.set()

    threading.Thread(target=watch, daemon=True).start()
    if not painted.wait(60):
        proc.kill()
        raise RuntimeError(f"no first paint from {command[0]}")
    time.sleep(SETTLE)  # let the page settle before reading memory
    memory = pss_kib(proc.pid)
    proc.terminate()
    proc.wait(10)
    return (painted_at[0] - start) * 1000, memory


def main():
    app, bare = sys.argv[1], sys.argv[2]
    results = {}
    for name, command in (("velmora", [app]), ("bare WebKitGTK", [bare])):
        times, memories = [], []
        for _ in range(RUNS):
            with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as home:
                env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                           XDG_CONFIG_HOME=f"{home}/config", XDG_STATE_HOME=f"{home}/state",
                           XDG_RUNTIME_DIR=home, NO_AT_BRIDGE="1")
                t, m = measure(command, env)
            times.append(t)
            memories.append(m)
        results[name] = (statistics.median(times), statistics.median(memories))
        print(f"{name:>16}: first paint {results[name][0]:7.0f} ms   PSS {results[name][1] / 1024:7.1f} MiB"
              f"   (median of {RUNS})")
    (t_app, m_app), (t_bare, m_bare) = results["velmora"], results["bare WebKitGTK"]
    print(f"{'ratio':>16}: first paint {t_app / t_bare:7.2f} x      PSS {m_app / m_bare:7.2f} x   (goal: at most 1.3 x)")


if __name__ == "__main__":
    main()
