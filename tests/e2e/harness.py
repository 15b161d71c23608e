"""End-to-end harness: a local server standing in for the hosted app, and the real program.

The test build loads its production origin from this server. Each test sets the page the server
hands out at "/", starts the program under the Xvfb display the test runs in, and reads what the
page reports back through POST /report.
"""

import http.server
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.parse

HELPERS = """
<script>
window.report = (data) => fetch('/report', {method: 'POST', body: JSON.stringify(data)});
window.call = async (cmd, args, options) => {
  try { return {ok: true, value: await window.__QUORVANE__.invoke(cmd, args, options)}; }
  catch (error) { return {ok: false, value: error}; }
};
</script>
"""


class Server:
    """Serves pages by path and collects the reports that pages post."""

    def __init__(self, origin):
        parsed = urllib.parse.urlsplit(origin)
        self.origin = origin
        self.pages = {}
        self.reports = queue.Queue()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                page = server.pages.get(path)
                if page is None:
                    self.send_error(404)
                    return
                body = (HELPERS + page).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                data = self.rfile.read(length)
                self.send_response(204)
                self.end_headers()
                if urllib.parse.urlsplit(self.path).path == "/report":
                    server.reports.put(json.loads(data))

        self.httpd = http.server.ThreadingHTTPServer((parsed.hostname, parsed.port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def report(self, timeout=30):
        return self.reports.get(timeout=timeout)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Program:
    """The real program with a home of its own, so storage starts empty unless reused."""

    def __init__(self, path, home, env=None):
        self.path = path
        self.home = home
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            # GTK and fontconfig keep caches for the life of the process; not ours to report.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        if env:
            self.env.update(env)
        self.err_path = os.path.join(home, "stderr.log")
        self.process = None

    def start(self, remove_env=(), args=()):
        env = {k: v for k, v in self.env.items() if k not in remove_env}
        os.makedirs(self.home, exist_ok=True)
        self.err_file = open(self.err_path, "ab")
        self.process = subprocess.Popen([self.path, *args], env=env, stdout=self.err_file,
                                        stderr=self.err_file, stdin=subprocess.DEVNULL)
        return self

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.err_file.close()

    def stderr(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def expect_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=30).stdout.strip()


def find_window():
    """The program's window, found by its title."""
    return xdotool("search", "--sync", "--onlyvisible", "--name", "^Quorvane$").split()[0]


def send_keys(keys, window=None):
    """Types `keys` into the program's window."""
    window = window or find_window()
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", keys)


def git(*args, cwd):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout


def make_repo(root):
    """A work tree "work" with one commit on main, cloned from the bare "origin.git" beside it."""
    git("init", "-q", "--bare", "-b", "main", "origin.git", cwd=root)
    git("clone", "-q", "origin.git", "work", cwd=root)
    work = os.path.join(root, "work")
    git("config", "user.name", "Tester", cwd=work)
    git("config", "user.email", "tester@example.invalid", cwd=work)
    git("switch", "-q", "-c", "main", cwd=work)
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("one\n")
    git("add", "a.txt", cwd=work)
    git("commit", "-q", "-m", "first", cwd=work)
    git("push", "-q", "-u", "origin", "main", cwd=work)
    return work


class Scratch:
    def __enter__(self):
        self.path = os.path.realpath(tempfile.mkdtemp(prefix="quorvane-e2e-"))
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def wait_until(condition, timeout=15, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(interval)
    return condition()


def install_recording_handler(home, record):
    """Makes, for a program whose home is `home`, a default handler of web and mail addresses
    that appends each address it is asked to open to the file `record`."""
    script = os.path.join(home, "record.sh")
    os.makedirs(home, exist_ok=True)
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> {record}\n')
    os.chmod(script, 0o755)
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                "x-scheme-handler/mailto;\n")
    config = os.path.join(home, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(
            f"x-scheme-handler/{s}=recorder.desktop\n" for s in ("http", "https", "mailto")))


class Context:
    """What a case gets: the program's path, the server, a scratch folder, the programs started."""


def main(cases):
    """Runs the one case named on the command line: --program PATH --origin ORIGIN CASE."""
    import argparse
    import sys
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("case", choices=sorted(cases))
    args = parser.parse_args()
    ctx = Context()
    ctx.program = args.program
    ctx.programs = []
    ctx.server = Server(args.origin)
    try:
        with Scratch() as scratch:
            ctx.scratch = scratch
            try:
                cases[args.case](ctx)
            except BaseException:
                for program in ctx.programs:
                    sys.stderr.write(f"--- program stderr ---\n{program.stderr()}\n")
                raise
            finally:
                for program in ctx.programs:
                    program.stop()
    finally:
        ctx.server.close()
    print(f"{args.case}: passed")
