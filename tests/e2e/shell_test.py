"""The real program in a real window, under Xvfb, against pages of a local test server.

Run one case: shell_test.py --program PATH --origin ORIGIN CASE
"""

import json
import os
import time
import urllib.parse

import harness
from harness import Program, check, expect_equal, git


def run_page(ctx, script, env=None, home=None):
    """Serves `script` at "/", starts the program and returns (program, first report)."""
    ctx.server.pages["/"] = f"<!doctype html><title>test</title><script>{script}</script>"
    program = Program(ctx.program, home or ctx.scratch, env).start()
    ctx.programs.append(program)
    return program, ctx.server.report()


def case_commands(ctx):
    work = harness.make_repo(ctx.scratch)
    os.makedirs(os.path.join(work, "sub"))
    with open(os.path.join(work, "a.txt"), "a") as f:
        f.write("changed\n")
    with open(os.path.join(work, "b.txt"), "w") as f:
        f.write("bee\n")
    repo = json.dumps(work)
    _, results = run_page(ctx, f"""
      (async () => {{
        const repo = {repo};
        const steps = [
          ['git_check', {{repo: repo + '/sub'}}],
          ['git_status', {{repo}}],
          ['git_branches', {{repo}}],
          ['git_remote_url', {{repo}}],
          ['git_discard', {{repo, files: ['a.txt']}}],
          ['git_diff', {{repo, file: 'b.txt', mode: 'untracked'}}],
          ['git_stage', {{repo, files: ['b.txt']}}],
          ['git_diff', {{repo, file: 'b.txt', mode: 'staged'}}],
          ['git_unstage', {{repo, files: ['b.txt']}}],
          ['git_diff', {{repo, file: 'b.txt', mode: 'unstaged'}}],
          ['git_stage', {{repo, files: ['b.txt']}}],
          ['git_commit', {{repo, message: 'from the page'}}],
          ['git_switch', {{repo, branch: 'topic', create: true}}],
          ['git_push', {{repo}}],
          ['git_pull', {{repo}}],
        ];
        const results = [];
        for (const [cmd, args] of steps) results.push([cmd, await call(cmd, args)]);
        report(results);
      }})();
    """)
    by_step = [(cmd, r["ok"], r["value"]) for cmd, r in results]
    for cmd, ok, value in by_step:
        check(ok, f"{cmd} failed: {value}")
    values = [value for _, _, value in by_step]
    expect_equal(values[0], work, "git_check")
    check("# branch.head main\0" in values[1] and "? b.txt\0" in values[1], f"status {values[1]!r}")
    expect_equal(values[2], "main\n", "git_branches")
    expect_equal(values[3], os.path.join(ctx.scratch, "origin.git") + "\n", "git_remote_url")
    expect_equal(values[4], "", "git_discard")
    check("+bee" in values[5], f"untracked diff {values[5]!r}")
    check("+bee" in values[7], f"staged diff {values[7]!r}")
    expect_equal(values[9], "", "unstaged diff of an untracked file")
    check("from the page" in values[11], f"commit {values[11]!r}")
    expect_equal(git("log", "-1", "--format=%s", "topic", cwd=os.path.join(ctx.scratch, "origin.git")),
                 "from the page\n", "pushed branch")
    expect_equal(git("rev-parse", "--abbrev-ref", "topic@{upstream}", cwd=work), "origin/topic\n",
                 "upstream")
    expect_equal(git("status", "--porcelain", cwd=work), "", "work tree after the run")


def case_argument_errors(ctx):
    work = harness.make_repo(ctx.scratch)
    repo = json.dumps(work)
    _, results = run_page(ctx, f"""
      (async () => {{
        const repo = {repo};
        report([
          await call('git_status', {{}}),
          await call('git_status', {{repo: 5}}),
          await call('git_status'),
          await call('git_stage', {{repo, files: 'a.txt'}}),
          await call('git_switch', {{repo}}),
          await call('git_push', new Uint8Array([1, 2])),
          await call('git_stat', {{repo}}),
          await call('plugin:nowhere|thing', {{repo}}),
          await call('git_commit', {{repo, message: '  '}}),
          await call('git_diff', {{repo, file: '../x', mode: 'staged'}}),
        ]);
      }})();
    """)
    invalid = "invalid args `{}` for command `{}`: {}"
    expected = [
        invalid.format("repo", "git_status", "command git_status missing required key repo"),
        invalid.format("repo", "git_status", "invalid type: integer `5`, expected a string"),
        invalid.format("repo", "git_status", "command git_status missing required key repo"),
        invalid.format("files", "git_stage", 'invalid type: string "a.txt", expected a sequence'),
        invalid.format("branch", "git_switch", "command git_switch missing required key branch"),
        invalid.format("repo", "git_push", "command git_push expected a value for key repo but the "
                       "IPC call used a bytes payload"),
        # Names no grant admits are refused by the access policy before any lookup.
        "Command git_stat not allowed by ACL",
        "Command plugin:nowhere|thing not allowed by ACL",
        "message is empty",
        "refused path: ../x",
    ]
    for got, want in zip(results, expected):
        expect_equal((got["ok"], got["value"]), (False, want), "rejection")
    expect_equal(len(results), len(expected), "number of results")


def case_reload_during_command(ctx):
    work = harness.make_repo(ctx.scratch)
    # Someone else pushes, so the pull has something to bring; the remote end answers slowly.
    git("clone", "-q", "origin.git", "other", cwd=ctx.scratch)
    other = os.path.join(ctx.scratch, "other")
    git("-c", "user.name=O", "-c", "user.email=o@example.invalid", "commit", "-q", "--allow-empty",
        "-m", "theirs", cwd=other)
    git("push", "-q", "origin", "main", cwd=other)
    slow = os.path.join(ctx.scratch, "slow-upload-pack")
    with open(slow, "w") as f:
        f.write('#!/bin/sh\nsleep 2\nexec git-upload-pack "$@"\n')
    os.chmod(slow, 0o755)
    git("config", "remote.origin.uploadpack", slow, cwd=work)
    repo = json.dumps(work)
    program, first = run_page(ctx, f"""
      (async () => {{
        const repo = {repo};
        if (!sessionStorage.getItem('reloaded')) {{
          sessionStorage.setItem('reloaded', '1');
          window.__QUORVANE__.invoke('git_pull', {{repo}});
          await report('pull started');
          setTimeout(() => location.reload(), 300);
          return;
        }}
        report(['after reload', await call('git_check', {{repo}})]);
      }})();
    """)
    expect_equal(first, "pull started", "first load")
    second = ctx.server.report()
    expect_equal(second, ["after reload", {"ok": True, "value": work}], "second load")
    theirs = git("rev-parse", "main", cwd=other)
    check(harness.wait_until(lambda: git("rev-parse", "HEAD", cwd=work) == theirs, timeout=20),
          "the pull did not complete after the reload")
    check(program.alive(), "the program ended")


def case_close_window(ctx):
    program, size = run_page(ctx, "report([innerWidth, innerHeight, document.title])")
    expect_equal(size[:2], [1200, 800], "inner size of the page")
    window = harness.find_window()
    expect_equal(harness.xdotool("getwindowname", window), "Quorvane", "window title")
    harness.send_keys("ctrl+w", window)
    expect_equal(program.wait(), 0, "exit status after closing the window")


def case_quit(ctx):
    program, _ = run_page(ctx, "report('ready')")
    harness.send_keys("ctrl+q")
    expect_equal(program.wait(), 0, "exit status after Quit")


def case_storage_survives_restart(ctx):
    script = """
      const previous = [localStorage.getItem('k'), document.cookie];
      localStorage.setItem('k', 'kept');
      document.cookie = 'c=kept; max-age=86400; path=/';
      report(previous);
    """
    program, first = run_page(ctx, script)
    expect_equal(first, [None, ""], "storage on the first run")
    time.sleep(1)
    harness.send_keys("ctrl+w")
    expect_equal(program.wait(), 0, "first run's exit status")
    _, second = run_page(ctx, script)
    expect_equal(second, ["kept", "c=kept"], "storage on the second run")


def case_startup_failure(ctx):
    program = Program(ctx.program, ctx.scratch).start(remove_env=("DISPLAY", "WAYLAND_DISPLAY"))
    ctx.programs.append(program)
    expect_equal(program.wait(), 101, "exit status without a display")
    err = program.stderr()
    check(err.startswith("error while running Quorvane: "), f"stderr {err!r}")


def case_large_output(ctx):
    work = harness.make_repo(ctx.scratch)
    blob = os.path.join(ctx.scratch, "blob")
    with open(blob, "wb") as f:
        f.write(b"ab\0\xc3\xa9\n" * (10 * 1024 * 1024 // 6))
    expected_length = len(("ab\0\u00e9\n" * (10 * 1024 * 1024 // 6)))
    bin_dir = os.path.join(ctx.scratch, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "git"), "w") as f:
        f.write(f'#!/bin/sh\nif [ "$1" = status ]; then exec cat {blob}; fi\nexec /usr/bin/git "$@"\n')
    os.chmod(os.path.join(bin_dir, "git"), 0o755)
    repo = json.dumps(work)
    _, result = run_page(ctx, f"""
      (async () => {{
        const started = performance.now();
        const out = await window.__QUORVANE__.invoke('git_status', {{repo: {repo}}});
        const elapsed = performance.now() - started;
        let nul = 0;
        for (let i = out.indexOf('\\0'); i >= 0; i = out.indexOf('\\0', i + 1)) nul++;
        report({{length: out.length, nul, sample: out.slice(0, 10), elapsed}});
      }})();
    """, env={"PATH": bin_dir + ":" + os.environ["PATH"]})
    expect_equal(result["length"], expected_length, "length")
    expect_equal(result["nul"], 10 * 1024 * 1024 // 6, "NUL characters")
    expect_equal(result["sample"], "ab\0\u00e9\nab\0\u00e9\n", "text")
    print(f"10 MB through the page: {result['elapsed']:.0f} ms")


def case_wrong_key(ctx):
    program, result = run_page(ctx, """
      (async () => {
        const body = JSON.stringify({cmd: 'git_status', key: 'AAAAAAAAAAAAAAAAAAAA', kind: 'json'})
            + '\\n{}';
        try {
          await fetch('quorvane-ipc://localhost/call', {method: 'POST', body});
          report('answered');
        } catch (error) {
          report('no answer');
        }
      })();
    """)
    expect_equal(result, "no answer", "a call with a wrong key")
    check(harness.wait_until(lambda: "dropped a command call that carried a wrong key" in program.stderr()),
          f"stderr {program.stderr()!r}")


def case_access_by_origin(ctx):
    """Only the app's own origin may call: another origin in the main window, and a cross-origin
    frame inside the app's page, are refused; a same-origin frame is admitted."""
    work = harness.make_repo(ctx.scratch)
    parsed = urllib.parse.urlsplit(ctx.server.origin)
    other = f"http://localhost:{parsed.port}"
    probe = f"""<!doctype html><script>
      (async () => report({{where: location.href, got: await call('git_check', {{repo: {json.dumps(work)}}})}}))();
    </script>"""
    ctx.server.pages["/frame"] = probe
    ctx.server.pages["/elsewhere"] = probe
    _, own = run_page(ctx, f"""
      (async () => {{
        report({{where: location.href, got: await call('git_check', {{repo: {json.dumps(work)}}})}});
        for (const src of ['/frame', '{other}/frame']) {{
          const frame = document.createElement('iframe');
          frame.src = src;
          document.body.appendChild(frame);
        }}
        setTimeout(() => {{ location.href = '{other}/elsewhere'; }}, 1500);
      }})();
    """)
    expect_equal(own["got"], {"ok": True, "value": work}, "the app's own page")
    refused = {"ok": False, "value": "Command git_check not allowed by ACL"}
    reports = {}
    for _ in range(3):
        got = ctx.server.report()
        reports[got["where"]] = got["got"]
    expect_equal(reports.get(ctx.server.origin + "frame"), {"ok": True, "value": work},
                 "a same-origin frame")
    expect_equal(reports.get(other + "/frame"), refused, "a cross-origin frame")
    expect_equal(reports.get(other + "/elsewhere"), refused, "another origin in the main window")


def case_sign_in_link_at_launch(ctx):
    """A sign-in link the desktop starts the program with loads the completion page."""
    ctx.server.pages["/"] = "<!doctype html><title>home</title>"
    ctx.server.pages["/auth/desktop/finish"] = \
        "<!doctype html><script>report(location.href);</script>"
    program = Program(ctx.program, ctx.scratch).start(
        args=["quorvane://auth/x?other=1&tick%65t=a%20b~/&ticket=second#frag"])
    ctx.programs.append(program)
    expect_equal(ctx.server.report(),
                 ctx.server.origin + "auth/desktop/finish?ticket=a+b%7E%2F", "completion address")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    harness.main(CASES)
