"""Headless Firefox (Debian's firefox-esr) over WebDriver BiDi, for browser tests.

Firefox speaks BiDi itself on --remote-debugging-port: no geckodriver. Needs
only the standard library and Debian's python3-websocket. One Firefox per
Firefox object, in a new temporary profile, in its own process group; its
page is driven through the same calls as chromium_session.Page (navigate,
evaluate, wait_until, pump, click, press_key, screenshot, console).

Where no sound server answers (a build machine), NullSink starts a private
PulseAudio with a null sink, so that Firefox has an audio device to play to.

    with NullSink() as sink, Firefox(env=sink.env) as browser:
        page = browser.page
        page.navigate(server.url("index.html"))
"""

import base64
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from chromium_session import (BrowserProcess, ChromiumError, ConsoleMessage, JavaScriptError, ProtocolPage,
                              _die_with_parent, _shorten, _write_whole, find_executable, websocket)

_EXECUTABLE_NAMES = ("firefox-esr", "firefox")

# WebDriver's key codes for keys that are no character.
_KEYS = {"Escape": "\ue00c", "Enter": "\ue007", "Tab": "\ue004", "Backspace": "\ue003", "F11": "\ue03b",
         "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015"}

# A test profile: no first-run pages, no checks for updates or experiments.
_PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "messaging-system.rsexperimentloader.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
}


def find_firefox():
    """The Firefox executable: $FIREFOX, else the first known name on PATH; None if neither."""
    return find_executable("FIREFOX", _EXECUTABLE_NAMES)


def missing_requirements():
    """A one-line reason why no Firefox test can run here, or None when all is present."""
    if websocket is None:
        return "the Python websocket module is missing (Debian: apt-get install python3-websocket)"
    if find_firefox() is None:
        return "firefox-esr is not on PATH (Debian: apt-get install firefox-esr, or set FIREFOX)"
    return None


class NullSink:
    """A sound server to play to: the one the environment names if it answers, else a private
    PulseAudio with only a null sink, ended on close(); a context manager. `env` is the
    environment for the browser."""

    def __init__(self):
        self.env = dict(os.environ)
        self.process = None
        self.folder = None
        if shutil.which("pactl") and self._answers(self.env):
            return
        if not shutil.which("pulseaudio"):
            raise ChromiumError("no sound server answers and pulseaudio is missing "
                                "(Debian: apt-get install pulseaudio pulseaudio-utils)")
        self.folder = tempfile.mkdtemp(prefix="null-sink-")
        socket = os.path.join(self.folder, "native")
        env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.log_path = os.path.join(self.folder, "pulseaudio.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--disable-shm=yes", "--load=module-null-sink sink_name=null",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket, "--log-target=stderr"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env, start_new_session=True,
                preexec_fn=_die_with_parent)
        self.env = dict(os.environ, PULSE_SERVER="unix:" + socket)
        deadline = time.monotonic() + 10
        while not (os.path.exists(socket) and (not shutil.which("pactl") or self._answers(self.env))):
            if self.process.poll() is not None or time.monotonic() > deadline:
                with open(self.log_path, errors="replace") as f:
                    tail = " | ".join(f.read().splitlines()[-5:])
                self.close()
                raise ChromiumError("the private PulseAudio did not start: %s" % tail)
            time.sleep(0.05)

    @staticmethod
    def _answers(env):
        return subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=10).returncode == 0

    def close(self):
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
        self.process = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _value_of(remote):
    """A BiDi RemoteValue as Python data."""
    kind, value = remote.get("type"), remote.get("value")
    if kind in ("undefined", "null"):
        return None
    if kind == "number" and isinstance(value, str):
        return {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}[value]
    if kind in ("array", "set"):
        return [_value_of(v) for v in value or []]
    if kind in ("object", "map"):
        return {(k if isinstance(k, str) else _value_of(k)): _value_of(v) for k, v in value or []}
    if kind in ("string", "number", "boolean", "bigint"):
        return value
    return remote  # a node, a function, ...: as the protocol gave it


class Page(ProtocolPage):
    """The browser's one top-level browsing context, driven over a BiDi session."""

    _socket = "Firefox's BiDi socket"
    _connection = "the BiDi connection to Firefox"
    _peer = "Firefox"
    _browser = "Firefox"

    def __init__(self, ws_url, timeout=30.0):
        super().__init__(ws_url, timeout)
        self.send("session.new", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": True}}})
        self.context = self.send("browsingContext.getTree", {"maxDepth": 0})["contexts"][0]["context"]
        self.send("session.subscribe", {"events": ["log.entryAdded"]})

    def _on_event(self, message):
        if message.get("type") == "event" and message.get("method") == "log.entryAdded":
            entry = message["params"]
            level = {"warn": "warning"}.get(entry.get("level"), entry.get("level"))
            self.console.append(ConsoleMessage(level, entry.get("text", ""), entry.get("type", "console")))

    def _error_of(self, answer):
        if answer.get("type") != "error":
            return None
        return "%s: %s" % (answer.get("error"), answer.get("message"))

    def navigate(self, url, timeout=None):
        """Opens `url` and waits for its load event."""
        self.send("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"}, timeout)

    def set_viewport(self, width, height):
        self.send("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height}})

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression (promises awaited); JavaScriptError if it throws."""
        result = self.send("script.evaluate", {
            "expression": expression, "target": {"context": self.context}, "awaitPromise": True,
            "resultOwnership": "none", "serializationOptions": {"maxObjectDepth": 20},
        }, timeout)
        if result.get("type") == "exception":
            details = result.get("exceptionDetails", {})
            raise JavaScriptError("%s threw: %s" % (_shorten(expression), details.get("text", details)))
        return _value_of(result.get("result", {}))

    def click(self, x, y):
        """A real mouse click at (x, y) CSS pixels: a user gesture."""
        self.send("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def press_key(self, key):
        """Presses and releases a key named as DOM's KeyboardEvent.key ('Escape', 'Enter', ' ', 'a')."""
        value = _KEYS.get(key, key)
        if len(value) != 1:
            raise ValueError("no key named %r: use one of %s or a character" % (key, ", ".join(sorted(_KEYS))))
        self.send("input.performActions", {"context": self.context, "actions": [{
            "type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": value},
                                                         {"type": "keyUp", "value": value}]}]})

    def screenshot(self, path):
        """Writes the page's viewport as a PNG file (whole or not at all) and returns the path."""
        data = self.send("browsingContext.captureScreenshot", {"context": self.context})["data"]
        _write_whole(path, base64.b64decode(data))
        return path


class Firefox(BrowserProcess):
    """A headless Firefox with one page, in a new temporary profile; a context manager.

    window_size: (width, height) of the page's viewport in CSS pixels.
    env: the environment for Firefox (a NullSink's, for sound).
    """

    def __init__(self, window_size=(1280, 960), env=None, executable=None, timeout=30.0):
        if websocket is None:
            raise ChromiumError(missing_requirements())
        self.executable = executable or find_firefox()
        if not self.executable:
            raise ChromiumError(missing_requirements())
        self.page = None
        self.process = None
        self._timeout = timeout
        self._folder = tempfile.mkdtemp(prefix="firefox-session-")
        try:
            self._start(window_size, env or dict(os.environ))
        except BaseException:
            self.close()
            raise

    def _start(self, window_size, env):
        profile = os.path.join(self._folder, "profile")
        os.mkdir(profile)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in _PREFERENCES.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.log_path = os.path.join(self._folder, "firefox.log")
        env = dict(env, HOME=self._folder, MOZ_HEADLESS="1")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                [self.executable, "--headless", "--no-remote", "--profile", profile, "--remote-debugging-port=0",
                 "--width=%d" % window_size[0], "--height=%d" % window_size[1], "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
                start_new_session=True, preexec_fn=_die_with_parent)
        deadline = time.monotonic() + self._timeout
        address = None
        while address is None:
            if self.process.poll() is not None:
                raise ChromiumError("Firefox exited with status %d at start-up: %s"
                                    % (self.process.returncode, self.log_tail()))
            if time.monotonic() > deadline:
                raise ChromiumError("Firefox gave no BiDi address in %.0f s: %s" % (self._timeout, self.log_tail()))
            with open(self.log_path, errors="replace") as f:
                found = re.search(r"WebDriver BiDi listening on (ws://\S+)", f.read())
            address = found.group(1) if found else None
            time.sleep(0.05)
        self.page = Page(address.rstrip("/") + "/session", self._timeout)
        self.page.set_viewport(*window_size)
        self.viewport = tuple(window_size)

    def close(self):
        """Closes Firefox (killing its process group if it hangs) and removes the profile."""
        if self.page is not None:
            try:
                self.page.send("browser.close", timeout=5)
            except ChromiumError:
                pass
            self.page.close()
            self.page = None
        if self.process is not None:
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
            self._kill_group()
        shutil.rmtree(self._folder, ignore_errors=True)
