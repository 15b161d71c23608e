"""The shell against its physical limits, measured in the same run under Xvfb:
start-up to the first page load and peak memory against a bare WebKitGTK window; a second launch
that hands off against a first launch's start-up; git_check
through the page against the same call dispatched in process; a 10 MB result through the page.

Usage: shell_bench.py BUILD_DIR ORIGIN   (the build's production origin must be ORIGIN)
"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

RUNS = 7
CALLS = 200

LOADED_PAGE = "<!doctype html><title>bench</title><script>" \
              "addEventListener('load', () => report('loaded'));</script>"


def tree_peak_kib(pid):
    """Peak resident memory of a process and all its descendants, in KiB."""
    total = 0
    pending = [pid]
    while pending:
        current = pending.pop()
        try:
            with open(f"/proc/{current}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
            with open(f"/proc/{current}/task/{current}/children") as f:
                pending.extend(int(c) for c in f.read().split())
        except FileNotFoundError:
            pass
    return total


def launch_until_loaded(server, command, home):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server.report(timeout=60)
    elapsed = time.monotonic() - start
    time.sleep(0.5)
    peak = tree_peak_kib(process.pid)
    process.terminate()
    process.wait(timeout=20)
    return elapsed * 1000, peak


def run_page(server, command, home, env):
    """Starts a program on the page the server hands out and returns what the page reports."""
    process = subprocess.Popen(command, env=dict(env, HOME=home), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        return server.report(timeout=120)
    finally:
        process.terminate()
        process.wait(timeout=20)


def ratio_line(what, ours, baseline, unit, target):
    a, b = statistics.median(ours), statistics.median(baseline)
    print(f"{what:<48} {a:10.1f} {unit} vs {b:10.1f} {unit}  ratio {a / b:.3f}  ({target})")


def main():
    build, origin = sys.argv[1], sys.argv[2]
    program = os.path.join(build, "quorvane")
    server = harness.Server(origin)
    server.pages["/"] = LOADED_PAGE
    with harness.Scratch() as scratch:
        ours_ms, bare_ms, ours_mem, bare_mem = [], [], [], []
        for run in range(RUNS):
            # A fresh home each run: both start with empty storage and caches.
            t, m = launch_until_loaded(server, [program], os.path.join(scratch, f"ours{run}"))
            ours_ms.append(t)
            ours_mem.append(m)
            t, m = launch_until_loaded(server, [os.path.join(build, "bench", "bare_window"), origin],
                                       os.path.join(scratch, f"bare{run}"))
            bare_ms.append(t)
            bare_mem.append(m)
        print(f"medians of {RUNS} launches each, interleaved")
        ratio_line("start-up to first page load vs bare window", ours_ms, bare_ms, "ms",
                   "target <= 1.10")
        ratio_line("peak memory (process tree) vs bare window", [m / 1024 for m in ours_mem],
                   [m / 1024 for m in bare_mem], "MiB", "target <= 1.10")

        # A second launch while an instance runs: it hands its arguments over and exits.
        home = os.path.join(scratch, "running")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"))
        running = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        server.report(timeout=60)
        handoffs = []
        for run in range(RUNS * 3):
            start = time.monotonic()
            status = subprocess.run([program], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, timeout=30).returncode
            handoffs.append((time.monotonic() - start) * 1000)
            if status != 0:
                raise SystemExit(f"a second launch ended with status {status}")
        running.terminate()
        running.wait(timeout=20)
        ratio_line("second launch handing off vs first launch's start-up", handoffs, ours_ms, "ms",
                   "target <= 0.05")

        work = harness.make_repo(scratch)
        blob = os.path.join(scratch, "blob")
        with open(blob, "wb") as f:
            f.write(b"ab\0\xc3\xa9\n" * (10 * 1024 * 1024 // 6))
        bin_dir = os.path.join(scratch, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "git"), "w") as f:
            f.write(f'#!/bin/sh\nif [ "$1" = status ]; then exec cat {blob}; fi\n'
                    'exec /usr/bin/git "$@"\n')
        os.chmod(os.path.join(bin_dir, "git"), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])

        # performance.now() is coarse in the web view, so small calls are timed as a batch. Small
        # calls run real git; the large ones a stand-in git that prints 10 MB, in a launch of
        # their own so that the stand-in never slows the small ones down.
        small_page = """<!doctype html><script>
          (async () => {
            const small = () => SMALL;
            for (let i = 0; i < 20; i++) await small();
            const t = performance.now();
            for (let i = 0; i < CALLS; i++) await small();
            report((performance.now() - t) / CALLS);
          })();</script>""".replace("CALLS", str(CALLS))
        large_page = """<!doctype html><script>
          (async () => {
            const times = [];
            for (let i = 0; i < 7; i++) {
              const t = performance.now();
              const out = await LARGE;
              times.push(performance.now() - t);
              if (out.length < 8000000) throw new Error('short result');
            }
            report(times.sort((a, b) => a - b)[3]);
          })();</script>"""
        repo = json.dumps(work)
        ours = {"SMALL": f"window.__QUORVANE__.invoke('git_check', {{repo: {repo}}})",
                "LARGE": f"window.__QUORVANE__.invoke('git_status', {{repo: {repo}}})"}
        bare = {"SMALL": "fetch('bare://localhost/small', {method: 'POST', body: '{}'})"
                         ".then((r) => r.text())",
                "LARGE": "fetch('bare://localhost/large', {method: 'POST', body: '{}'})"
                         ".then((r) => r.text())"}
        bare_window = [os.path.join(build, "bench", "bare_window"), origin]
        in_process = os.path.join(build, "bench", "in_process_check")
        plain_env = dict(os.environ)
        results = {key: [] for key in ("ours_small", "ours_large", "bare_small", "bare_large",
                                       "check_in_process", "status_in_process")}
        for run in range(3):
            for who, command, calls in (("ours", [program], ours), ("bare", bare_window, bare)):
                server.pages["/"] = small_page.replace("SMALL", calls["SMALL"])
                results[f"{who}_small"].append(run_page(
                    server, command, os.path.join(scratch, f"{who}-small{run}"), plain_env))
                server.pages["/"] = large_page.replace("LARGE", calls["LARGE"])
                results[f"{who}_large"].append(run_page(
                    server, command, os.path.join(scratch, f"{who}-large{run}"), env))
            results["check_in_process"].append(float(subprocess.run(
                [in_process, work, str(CALLS)], check=True, capture_output=True, text=True).stdout))
            results["status_in_process"].append(float(subprocess.run(
                [in_process, work, "15", "git_status"], env=env, check=True, capture_output=True,
                text=True).stdout))
        check_in_process = results["check_in_process"]
        status_in_process = results["status_in_process"]

        print("medians of 3 runs, each a batch of calls")
        through_page = results["ours_small"]
        ratio_line("git_check through the page vs in process", through_page, check_in_process,
                   "ms", "target <= 1.15")
        floor = [c + b for c, b in zip(check_in_process, results["bare_small"])]
        ratio_line("  vs in process + bare window's own round trip", through_page, floor, "ms",
                   "physical limit")
        large = results["ours_large"]
        print(f"{'10 MB result (NULs included) through the page':<48} "
              f"{statistics.median(large):10.1f} ms  (target <= 100 ms)")
        print(f"{'  of which the command itself, in process':<48} "
              f"{statistics.median(status_in_process):10.1f} ms")
        floor = [s + b for s, b in zip(status_in_process, results["bare_large"])]
        ratio_line("  vs in process + bare window moving 10 MB", large, floor, "ms", "physical limit")
    server.close()


if __name__ == "__main__":
    main()
