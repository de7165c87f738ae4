#!/usr/bin/python3
"""Checks chromium_session against a tiny page in a real headless Chromium.

Exit status: 0 all checks passed, 1 one failed, 77 skipped (no Chromium or no
websocket module here).
"""

import os
import struct
import subprocess
import sys
import tempfile
import traceback

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "harness"))
import chromium_session as cs  # noqa: E402

WINDOW = (800, 600)

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>selftest</title>
<style>body { margin: 0; background: #204060; }
#go { position: absolute; left: 100px; top: 100px; width: 200px; height: 100px; }</style>
</head><body>
<button id="go">go</button>
<script>
window.clicked = false;
window.keys = [];
document.getElementById("go").addEventListener("click", () => { window.clicked = true; });
document.addEventListener("keydown", (e) => {
  window.keys.push({key: e.key, code: e.code, alt: e.altKey});
  e.preventDefault();
});
console.log("page ready", 42);
</script></body></html>
"""


def check_evaluate(page, server):
    page.navigate(server.url("index.html"))
    cases = [
        ("1 + 2", 3),
        ("document.title", "selftest"),
        ("new Promise(r => setTimeout(() => r('late'), 50))", "late"),
        ("({a: [1, 'b'], c: null})", {"a": [1, "b"], "c": None}),
        ("undefined", None),
        ("[innerWidth, innerHeight]", list(WINDOW)),
    ]
    for expression, expected in cases:
        got = page.evaluate(expression)
        assert got == expected, "%s gave %r, expected %r" % (expression, got, expected)
    for expression, words in [("null.x", "TypeError"),
                              ("Promise.reject(new Error('refused here'))", "refused here")]:
        try:
            page.evaluate(expression)
        except cs.JavaScriptError as e:
            assert words in str(e), "%s raised %r without %r" % (expression, str(e), words)
        else:
            raise AssertionError("%s raised nothing" % expression)
    try:
        page.send("No.suchMethod")
    except cs.ChromiumError as e:
        assert "No.suchMethod" in str(e), "the error %r does not name the method" % str(e)
    else:
        raise AssertionError("an unknown DevTools method raised nothing")


def check_click_is_user_gesture(page, server):
    page.navigate(server.url("index.html"))
    assert page.evaluate("navigator.userActivation.hasBeenActive") is False, "active before any input"
    page.click(200, 150)
    assert page.evaluate("window.clicked") is True, "the click did not reach the button"
    assert page.evaluate("navigator.userActivation.hasBeenActive") is True, "the click was no user gesture"


def check_keys(page, server):
    page.navigate(server.url("index.html"))
    cases = [  # (key, modifiers, expected e.key, e.code, e.altKey)
        ("Escape", (), "Escape", "Escape", False),
        ("Enter", (), "Enter", "Enter", False),
        ("F11", (), "F11", "F11", False),
        ("q", (), "q", "KeyQ", False),
        ("Enter", ("Alt",), "Enter", "Enter", True),
    ]
    for key, modifiers, *_ in cases:
        page.press_key(key, modifiers)
    got = [k for k in page.evaluate("window.keys") if k["key"] != "Alt"]
    expected = [{"key": k, "code": c, "alt": a} for _, _, k, c, a in cases]
    assert got == expected, "keydown events %r, expected %r" % (got, expected)


def check_console(page, server):
    page.console.clear()
    page.navigate(server.url("index.html"))
    page.evaluate("console.warn('careful'); setTimeout(() => { throw new Error('uncaught here'); }, 0); 0")
    page.evaluate("new Promise(r => setTimeout(r, 100))")
    page.pump(0.2)
    levels_texts = [(m.level, m.text) for m in page.console]
    assert ("log", "page ready 42") in levels_texts, "no 'page ready 42' log in %r" % levels_texts
    assert ("warning", "careful") in levels_texts, "no 'careful' warning in %r" % levels_texts
    problems = page.console_problems()
    assert any(m.level == "error" and "uncaught here" in m.text for m in problems), \
        "the uncaught exception is not among the problems %r" % problems
    assert all(m.level in ("error", "warning") for m in problems), "problems hold other levels: %r" % problems


def check_screenshot(page, server):
    page.navigate(server.url("index.html"))
    with tempfile.TemporaryDirectory() as folder:
        path = page.screenshot(os.path.join(folder, "shot.png"))
        with open(path, "rb") as f:
            data = f.read()
        leftovers = [n for n in os.listdir(folder) if n != "shot.png"]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is no PNG"
    width, height = struct.unpack(">II", data[16:24])
    assert (width, height) == WINDOW, "the screenshot is %dx%d, the window %dx%d" % ((width, height) + WINDOW)
    assert not leftovers, "the screenshot left %r behind" % leftovers


def check_served_types(page, server):
    page.navigate(server.url("index.html"))
    for name, expected in [("index.html", "text/html"), ("tiny.wasm", "application/wasm"),
                           ("tiny.js", "text/javascript")]:
        got = page.evaluate("fetch('%s').then(r => r.headers.get('content-type'))" % name)
        assert got and got.split(";")[0] == expected, "%s served as %r, expected %s" % (name, got, expected)


def check_browser_cpu(browser):
    first = browser.cpu_seconds()
    spent = browser.measure(0.5)
    assert first > 0, "the browser's CPU time so far is %r" % first
    assert spent >= 0 and browser.cpu_seconds() >= first + spent - 1e-9, \
        "measure gave %r after %r: the total went backwards" % (spent, first)


def check_exited_descendants_count():
    # sh -> python: the python burns CPU, is sampled, exits; its time must stay in the sum.
    burner = ("import sys, time\n"
              "while time.process_time() < 0.5: pass\n"
              "print('burnt', flush=True)\n"
              "sys.stdin.readline()\n")
    shell = subprocess.Popen(["sh", "-c", '"$0" -c "$1"; echo exited; read x', sys.executable, burner],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    cpu = cs.ProcessTreeCpu(shell.pid, interval=10.0)
    try:
        assert shell.stdout.readline().strip() == "burnt", "the burner did not run"
        cpu.sample()
        shell.stdin.write("\n")
        shell.stdin.flush()
        assert shell.stdout.readline().strip() == "exited", "the burner did not exit"
        total = cpu.seconds()
        assert total >= 0.45, "the exited child's CPU time vanished: the tree shows %.2f s" % total
        assert cpu.process_count() == 2, "saw %d processes, expected sh and python" % cpu.process_count()
    finally:
        cpu.stop()
        shell.stdin.close()
        shell.wait(10)


def check_cleanup_after_exception():
    try:
        with cs.Chromium(window_size=(640, 480)) as browser:
            pid, folder = browser.pid, browser._folder
            raise KeyError("raised inside the with block")
    except KeyError:
        pass
    try:
        os.killpg(pid, 0)
        raise AssertionError("processes of the browser's group %d still run after close" % pid)
    except ProcessLookupError:
        pass
    assert not os.path.exists(folder), "the temporary profile %s is still there" % folder


def main():
    reason = cs.missing_requirements()
    if reason:
        print("chromium_session_selftest: skipped: " + reason)
        return 77
    cs.exit_cleanly_on_sigterm()
    passed, failed = 0, 0

    def run(name, fn, *args):
        nonlocal passed, failed
        try:
            fn(*args)
            passed += 1
            print("ok   " + name)
        except (AssertionError, cs.ChromiumError) as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
        except Exception:
            failed += 1
            print("FAIL %s: unexpected error\n%s" % (name, traceback.format_exc()))

    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(PAGE)
        with open(os.path.join(folder, "tiny.wasm"), "wb") as f:
            f.write(b"\0asm\1\0\0\0")
        with open(os.path.join(folder, "tiny.js"), "w") as f:
            f.write("export const x = 1;\n")
        with cs.StaticServer(folder) as server, cs.Chromium(window_size=WINDOW) as browser:
            for name, fn in [("evaluate", check_evaluate),
                             ("click is a user gesture", check_click_is_user_gesture),
                             ("keys", check_keys),
                             ("console", check_console),
                             ("screenshot", check_screenshot),
                             ("served content types", check_served_types)]:
                run(name, fn, browser.page, server)
            run("browser CPU time", check_browser_cpu, browser)
    run("exited descendants keep their CPU time", check_exited_descendants_count)
    run("cleanup after an exception", check_cleanup_after_exception)
    print("%d passed, %d failed" % (passed, failed))
    if failed:
        print("chromium_session_selftest: %d check(s) failed; see the FAIL lines above" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
