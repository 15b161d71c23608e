"""One instance per user, and what pages may open: second launches, the hand-off socket, and
window.open. The real program under Xvfb, real processes and sockets.

Run one case: instance_test.py --program PATH --origin ORIGIN CASE
"""

import os
import pwd
import queue
import shutil
import signal
import socket
import subprocess
import time

import harness
from harness import Program, check, expect_equal

SOCKET = "/tmp/app_quorvane_desktop_si.sock"
OTHER_USER = "quorvane-e2e-other"
HOME_PAGE = "<!doctype html><title>home</title><script>report('home');</script>"
FINISH_PAGE = "<!doctype html><script>report(location.search);</script>"


def no_report(ctx, seconds=2.0):
    try:
        got = ctx.server.report(timeout=seconds)
    except queue.Empty:
        return
    raise AssertionError(f"nothing should have been loaded, got {got!r}")


def start_running(ctx):
    """The first instance, on its home page."""
    ctx.server.pages["/"] = HOME_PAGE
    ctx.server.pages["/auth/desktop/finish"] = FINISH_PAGE
    program = Program(ctx.program, os.path.join(ctx.scratch, "first")).start()
    ctx.programs.append(program)
    expect_equal(ctx.server.report(), "home", "first page")
    check(harness.wait_until(lambda: os.path.exists(SOCKET)), "the running instance listens")
    return program


def launch_again(ctx, *args, home="second"):
    """A second launch; returns its exit status once it has ended."""
    program = Program(ctx.program, os.path.join(ctx.scratch, home)).start(args=args)
    ctx.programs.append(program)
    return program.wait(timeout=30)


def other_user():
    """A user that is not us, made for these tests; None when we may not make one."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(OTHER_USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        OTHER_USER], check=True)
        return pwd.getpwnam(OTHER_USER)


def as_user(user, work):
    """Runs `work` in a child process as `user`; returns its exit status."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
            os._exit(work())
        except BaseException:
            os._exit(99)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])


def send_raw(message):
    """Connects to the running instance, sends `message`, and reads until it closes."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(SOCKET)
        s.sendall(message)
        s.shutdown(socket.SHUT_WR)
        return s.recv(1)


def case_second_launch_with_link(ctx):
    start_running(ctx)
    expect_equal(launch_again(ctx, "quorvane://auth?ticket=a%20b"), 0, "second launch's status")
    expect_equal(ctx.server.report(), "?ticket=a+b", "the running instance's page")


def case_second_launch_without_link(ctx):
    start_running(ctx)
    expect_equal(launch_again(ctx), 0, "second launch's status")
    expect_equal(launch_again(ctx, "--not-a-link", "https://elsewhere.test/", home="third"), 0,
                 "third launch's status")
    no_report(ctx)


def case_fifty_launches_in_order(ctx):
    """Back-to-back launches are routed in order: each navigation may cut the one before it
    short, so the pages seen must only climb, and the last one must arrive."""
    start_running(ctx)
    for i in range(50):
        expect_equal(launch_again(ctx, f"quorvane://auth?ticket={i}", home=f"launch{i}"), 0,
                     f"launch {i}")
    seen = []
    while not seen or seen[-1] != "?ticket=49":
        seen.append(ctx.server.report(timeout=30))
    numbers = [int(s.split("=")[1]) for s in seen]
    expect_equal(numbers, sorted(set(numbers)), "order of the pages seen")


def case_socket_left_by_a_killed_instance(ctx):
    first = start_running(ctx)
    first.process.send_signal(signal.SIGKILL)
    first.wait()
    check(os.path.exists(SOCKET), "the killed instance left its socket file")
    next_one = Program(ctx.program, os.path.join(ctx.scratch, "next")).start()
    ctx.programs.append(next_one)
    expect_equal(ctx.server.report(), "home", "the next start runs")
    expect_equal(launch_again(ctx, "quorvane://auth?ticket=after"), 0, "a later launch hands off")
    expect_equal(ctx.server.report(), "?ticket=after", "routed by the new instance")
    next_one.stop()
    check(harness.wait_until(lambda: not os.path.exists(SOCKET)), "the socket file goes at exit")


def case_bad_messages_route_nothing(ctx):
    start_running(ctx)
    for message in [b"quorvane://auth?ticket=no-separator",
                    b"/\0\0quorvane\0quorvane://auth?ticket=\xff\xfe",
                    b"/\0\0quorvane\0" + b"x" * (2 << 20)]:
        try:
            send_raw(message)
        except (BrokenPipeError, ConnectionResetError):
            pass  # an oversized message may be cut off
    no_report(ctx)
    send_raw(b"/\0\0quorvane\0quorvane://auth?ticket=good")
    expect_equal(ctx.server.report(), "?ticket=good", "the instance still serves")


def case_socket_file_of_another_user(ctx):
    user = other_user()
    if user is None:
        print("skipped: needs root to make another user")
        return
    if os.path.exists(SOCKET):
        os.unlink(SOCKET)
    # Another user's instance listens at the shared path.
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listener.bind(SOCKET)
        os.chown(SOCKET, user.pw_uid, user.pw_gid)
        os.chmod(SOCKET, 0o777)
        listener.listen(4)
        listener.settimeout(0.5)
        ctx.server.pages["/"] = HOME_PAGE
        program = Program(ctx.program, os.path.join(ctx.scratch, "mine")).start(
            args=["quorvane://auth?ticket=private"])
        ctx.programs.append(program)
        # It runs unguarded: its own window routes its own link.
        ctx.server.pages["/auth/desktop/finish"] = FINISH_PAGE
        expect_equal(ctx.server.report(), "?ticket=private", "its own link")
        try:
            connection, _ = listener.accept()
            connection.close()
            raise AssertionError("the program connected to another user's socket")
        except socket.timeout:
            pass
        program.stop()
        expect_equal(os.stat(SOCKET).st_uid, user.pw_uid, "the other user's file is left alone")
    finally:
        listener.close()
        if os.path.exists(SOCKET):
            os.unlink(SOCKET)


def case_connection_of_another_user(ctx):
    user = other_user()
    if user is None:
        print("skipped: needs root to make another user")
        return
    start_running(ctx)
    os.chmod(SOCKET, 0o777)  # let the other user reach it at all; the peer check must refuse it

    def intrude():
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            try:
                s.connect(SOCKET)
            except OSError:
                return 2  # not even reached: the test proves nothing
            try:
                s.sendall(b"/\0\0quorvane\0quorvane://auth?ticket=intruder")
                s.shutdown(socket.SHUT_WR)
                return 0 if s.recv(1) == b"" else 1
            except (BrokenPipeError, ConnectionResetError):
                return 0  # closed with our message unread

    expect_equal(as_user(user, intrude), 0, "the intruder's connection is closed")
    no_report(ctx)
    send_raw(b"/\0\0quorvane\0quorvane://auth?ticket=ours")
    expect_equal(ctx.server.report(), "?ticket=ours", "our own hand-off")


def recording_handler(ctx):
    record = os.path.join(ctx.scratch, "opened.txt")
    harness.install_recording_handler(os.path.join(ctx.scratch, "first"), record)
    return record


def case_window_open_goes_to_the_browser(ctx):
    record = recording_handler(ctx)
    # Pages may open windows only from a user's click: each click on the page tries the next one.
    ctx.server.pages["/"] = """<!doctype html><title>Quorvane</title>
      <body style="margin:0"><button id="b" style="width:100vw;height:100vh">open</button>
      <script>
        const targets = ['https://example.test/p?q=1#f', 'about:blank', '', 'mailto:a@b.test',
                         'quorvane://auth?ticket=1', 'http://example.test/plain'];
        let next = 0;
        document.getElementById('b').onclick = () => {
          const target = targets[next++];
          const opened = target ? window.open(target) : window.open();
          report({target, opened: opened !== null, at: location.pathname});
        };
        report('home');
      </script></body>"""
    program = Program(ctx.program, os.path.join(ctx.scratch, "first")).start()
    ctx.programs.append(program)
    expect_equal(ctx.server.report(), "home", "first page")
    window = harness.find_window()
    for target in ["https://example.test/p?q=1#f", "about:blank", "", "mailto:a@b.test",
                   "quorvane://auth?ticket=1", "http://example.test/plain"]:
        harness.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
        expect_equal(ctx.server.report(), {"target": target, "opened": False, "at": "/"},
                     f"window.open({target!r})")
    wanted = "https://example.test/p?q=1#f\nhttp://example.test/plain\n"
    check(harness.wait_until(lambda: os.path.exists(record) and open(record).read() == wanted),
          f"opened: {open(record).read() if os.path.exists(record) else None!r}")
    time.sleep(1)
    expect_equal(open(record).read(), wanted, "nothing else opened")
    windows = harness.xdotool("search", "--onlyvisible", "--name", ".").split()
    check(len([w for w in windows if harness.xdotool("getwindowname", w) == "Quorvane"]) == 1,
          "one window")


def case_desktop_entry_routes_xdg_open(ctx):
    """The packaged desktop entry claims quorvane: links; xdg-open hands one to the program,
    which passes it to the running instance."""
    if not shutil.which("xdg-open"):
        raise AssertionError("xdg-open is missing (package xdg-utils)")
    first = start_running(ctx)
    source = os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                          "app.quorvane.desktop.desktop")
    home = first.home
    applications = os.path.join(home, "data", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(source) as f:
        entry = f.read()
    entry = "\n".join(f"Exec={ctx.program} %u" if line.startswith("Exec=") else line
                      for line in entry.splitlines()) + "\n"
    with open(os.path.join(applications, "app.quorvane.desktop.desktop"), "w") as f:
        f.write(entry)
    subprocess.run(["update-desktop-database", applications], check=True)
    env = dict(first.env)
    env.pop("DE", None)
    env["XDG_CURRENT_DESKTOP"] = "X-Generic"
    subprocess.run(["xdg-open", "quorvane://auth?ticket=from-the-desktop"], env=env, check=True,
                   timeout=30)
    expect_equal(ctx.server.report(), "?ticket=from-the-desktop", "the running instance's page")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    harness.main(CASES)
