"""The page's stock services in the real program under Xvfb: what the shipped policy lets the
page reach, alert and confirm, link clicks, application events, and a real file picker.

Run one case: services_test.py --program PATH --origin ORIGIN CASE
"""

import json
import os
import time

import harness
from harness import Program, check, expect_equal


def run_page(ctx, body, home="home"):
    ctx.server.pages["/"] = f"<!doctype html><title>Quorvane</title>{body}"
    program = Program(ctx.program, os.path.join(ctx.scratch, home)).start()
    ctx.programs.append(program)
    return program


def case_policy_of_the_services(ctx):
    run_page(ctx, """<script>
      (async () => report([
        await call('plugin:dialog|save', {options: {}}),
        await call('plugin:dialog|message', {message: 'hi'}),
        await call('plugin:opener|open_url', {url: 'https://example.test/'}),
        await call('plugin:deep-link|get_current', {}),
        await call('plugin:app|name', {}),
        await call('plugin:app|version', {}),
        await call('plugin:app|identifier', {}),
        await call('plugin:app|supports_multiple_windows', {}),
        await call('plugin:window|title', {}),
        await call('plugin:dialog|open', {options: {directory: 'yes'}}),
      ]))();
    </script>""")
    refused = lambda name: {"ok": False, "value": f"Command {name} not allowed by ACL"}
    expect_equal(ctx.server.report(), [
        refused("plugin:dialog|save"),
        refused("plugin:dialog|message"),
        refused("plugin:opener|open_url"),
        refused("plugin:deep-link|get_current"),
        {"ok": True, "value": "Quorvane"},
        {"ok": True, "value": "0.1.0"},
        {"ok": True, "value": "app.quorvane.desktop"},
        {"ok": True, "value": False},
        {"ok": False, "value": "plugin window not found"},
        {"ok": False, "value": "invalid args `options` for command `plugin:dialog|open`: invalid "
                               "type: string \"yes\", expected a boolean"},
    ], "answers")


def case_alert_and_confirm(ctx):
    run_page(ctx, """<script>
      (async () => {
        const before = Date.now();
        const alerted = alert('hello');
        let missing;
        try { alert(); } catch (error) { missing = error.constructor.name; }
        const pending = confirm('sure?');
        let confirmed;
        try { confirmed = await pending; } catch (error) { confirmed = 'rejected: ' + error; }
        report({alerted: alerted === undefined, missing, isPromise: pending instanceof Promise,
                confirmed, quick: Date.now() - before < 5000});
      })();
    </script>""")
    expect_equal(ctx.server.report(), {
        "alerted": True, "missing": "TypeError", "isPromise": True,
        "confirmed": "rejected: Command plugin:dialog|message not allowed by ACL", "quick": True,
    }, "alert and confirm")
    windows = harness.xdotool("search", "--onlyvisible", "--name", ".").split()
    names = [harness.xdotool("getwindowname", w) for w in windows]
    expect_equal(names.count("Quorvane"), 1, "windows shown")


def case_link_clicks(ctx):
    """A real click on a new-window link opens nothing; the script's rules, checked with
    synthetic clicks, leave Meta and Alt clicks and other protocols to the web view."""
    record = os.path.join(ctx.scratch, "opened.txt")
    home = os.path.join(ctx.scratch, "home")
    harness.install_recording_handler(home, record)
    run_page(ctx, """
      <a id="blank" target="_blank" href="https://example.test/new"
         style="display:block;width:100vw;height:100vh">new window</a>
      <a id="plain" href="https://example.test/same"></a>
      <a id="relative" href="/relative"></a>
      <a id="file" target="_blank" href="ftp://example.test/x"></a>
      <a id="mail" href="mailto:a@example.test"></a>
      <script>
        // Runs after the shell's listener (added before any page script): notes its verdict,
        // then keeps the web view from following the synthetic clicks it let through.
        let verdict = null;
        window.addEventListener('click', (event) => {
          if (event.isTrusted) return;
          verdict = event.defaultPrevented;
          event.preventDefault();
        });
        const prevented = (id, init) => {
          verdict = null;
          document.getElementById(id).dispatchEvent(
              new MouseEvent('click', {bubbles: true, cancelable: true, ...init}));
          return verdict;
        };
        document.getElementById('blank').addEventListener('click', () => setTimeout(
            () => report({clicked: location.pathname}), 500));
        report({
          blank: prevented('blank', {}),
          blankMeta: prevented('blank', {metaKey: true}),
          blankAlt: prevented('blank', {altKey: true}),
          blankMiddle: prevented('blank', {button: 1}),
          plain: prevented('plain', {}),
          plainCtrl: prevented('plain', {ctrlKey: true}),
          relativeShift: prevented('relative', {shiftKey: true}),
          otherProtocol: prevented('file', {}),
          mailShift: prevented('mail', {shiftKey: true}),
        });
      </script>""")
    expect_equal(ctx.server.report(), {
        "blank": True, "blankMeta": False, "blankAlt": False, "blankMiddle": False,
        "plain": False, "plainCtrl": True, "relativeShift": True, "otherProtocol": False,
        "mailShift": True,
    }, "which clicks the script takes")
    window = harness.find_window()
    harness.xdotool("mousemove", "--window", window, "300", "300", "click", "1")
    expect_equal(ctx.server.report(), {"clicked": "/"}, "the page after a real click")
    time.sleep(1)
    check(not os.path.exists(record), "nothing was opened")


def case_page_hears_open_link_events(ctx):
    run_page(ctx, """<script>
      (async () => {
        const heard = [];
        const stop = await window.__QUORVANE__.listen('deep-link://new-url',
                                                      (event) => heard.push(event.payload));
        await call('plugin:event|emit', {event: 'deep-link://new-url',
                                         payload: ['https://example.test/one']});
        await new Promise((resolve) => setTimeout(resolve, 300));
        await stop();
        await call('plugin:event|emit', {event: 'deep-link://new-url',
                                         payload: ['https://example.test/two']});
        await new Promise((resolve) => setTimeout(resolve, 300));
        report(heard);
      })();
    </script>""")
    expect_equal(ctx.server.report(), [["https://example.test/one"]], "batches heard")


def picker_window(title):
    return harness.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$").split()[0]


def case_real_picker(ctx):
    folder = os.path.join(ctx.scratch, "files")
    os.makedirs(folder)
    for name in ("one.txt", "two.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write(name)
    run_page(ctx, f"""<script>
      (async () => {{
        report(await call('plugin:dialog|open', {{options: {{title: 'Pick one',
                                                  defaultPath: {json.dumps(folder)}}}}}));
        report(await call('plugin:dialog|open', {{options: {{title: 'Pick none',
                                                  directory: true}}}}));
      }})();
    </script>""")
    picker = picker_window("Pick one")
    harness.xdotool("windowfocus", "--sync", picker)
    # Typing a path opens the picker's location field; Enter picks it.
    harness.xdotool("type", "--delay", "20", os.path.join(folder, "two.txt"))
    time.sleep(0.5)
    harness.xdotool("key", "Return")
    expect_equal(ctx.server.report(), {"ok": True, "value": os.path.join(folder, "two.txt")},
                 "picked file")
    picker = picker_window("Pick none")
    harness.xdotool("windowfocus", "--sync", picker)
    harness.xdotool("key", "Escape")
    expect_equal(ctx.server.report(), {"ok": True, "value": None}, "cancelled picker")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    harness.main(CASES)
