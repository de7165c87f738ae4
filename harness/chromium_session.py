"""Headless Chromium over the DevTools protocol, for browser tests and benchmarks.

Needs only the standard library and Debian's python3-websocket. One Chromium
per Chromium object, in a new temporary profile, in its own process group so
that nothing it starts outlives it; one page target driven through Page.

    with StaticServer(folder) as server, Chromium() as browser:
        page = browser.page
        page.navigate(server.url("index.html"))
        page.click(640, 480)
        cpu = browser.measure(10.0)
        assert not page.console_problems()

CPU time is the whole browser's: the main process and every descendant,
sampled from /proc so that helpers which exit keep their last seen time.
"""

import base64
import collections
import ctypes
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

try:
    import websocket
except ImportError:  # reported by missing_requirements(), so callers can skip
    websocket = None

BASE_FLAGS = (
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
)

AUTOPLAY_FLAG = "--autoplay-policy=no-user-gesture-required"

_EXECUTABLE_NAMES = ("chromium", "chromium-browser", "google-chrome", "chrome")

try:
    _prctl = ctypes.CDLL(None, use_errno=True).prctl
except (OSError, AttributeError):
    _prctl = None
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child before exec: if we are killed outright (SIGKILL, a test's
    # time-out), the kernel ends Chromium too, and its helpers follow it.
    if _prctl is not None:
        _prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class ChromiumError(RuntimeError):
    """Chromium could not be started, or did not answer as it should."""


class JavaScriptError(ChromiumError):
    """An evaluated expression threw; the message is the JavaScript exception."""


ConsoleMessage = collections.namedtuple("ConsoleMessage", "level text source")


def find_executable(variable, names):
    """A browser's executable: the one $`variable` names, else the first of `names` on PATH;
    None if neither is there."""
    named = os.environ.get(variable)
    if named:
        return shutil.which(named)
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def find_chromium():
    """The Chromium executable: $CHROMIUM, else the first known name on PATH; None if neither."""
    return find_executable("CHROMIUM", _EXECUTABLE_NAMES)


def exit_cleanly_on_sigterm():
    """Makes SIGTERM raise SystemExit, so that `with` blocks close browsers and servers
    and remove their temporary folders; for a program's main()."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


def missing_requirements():
    """A one-line reason why no browser test can run here, or None when all is present."""
    if websocket is None:
        return "the Python websocket module is missing (Debian: apt-get install python3-websocket)"
    if find_chromium() is None:
        if os.environ.get("CHROMIUM"):
            return "CHROMIUM=%s is not an executable" % os.environ["CHROMIUM"]
        return "chromium is not on PATH (Debian: apt-get install chromium, or set CHROMIUM)"
    return None


# --- CPU time of a process tree -------------------------------------------

_CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _read_stat(pid):
    """(ppid, utime+stime in ticks, starttime) of a process, or None if it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: fields start after the last ')'.
    fields = data[data.rfind(b")") + 2:].split()
    return int(fields[1]), int(fields[11]) + int(fields[12]), int(fields[19])


def _process_kind(pid):
    """Chromium's --type of a process (with a utility's service name), "browser" for
    Chromium's main process, else the program's name; None if the process is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            # Chromium rewrites its helpers' command lines as one string with spaces.
            args = f.read().decode(errors="replace").replace("\0", " ").split()
    except OSError:
        return None
    if not args:
        return None
    kind = sub = None
    for arg in args:
        if arg.startswith("--type="):
            kind = arg[len("--type="):]
        elif arg.startswith("--utility-sub-type="):
            sub = arg[len("--utility-sub-type="):].split(".")[-1]
    if kind is None:
        name = os.path.basename(args[0])
        return "browser" if "chrom" in name else name
    return "%s:%s" % (kind, sub) if kind == "utility" and sub else kind


class ProcessTreeCpu:
    """CPU seconds of a process and all its descendants, exited ones included.

    A thread samples the tree every `interval` seconds and remembers each
    process's last seen time, keyed by (pid, start time) so a reused pid is a
    new process. A helper that lives less than one interval can be missed, and
    one that exits loses at most its last interval: a short interval keeps both
    small next to a whole browser.
    """

    def __init__(self, root_pid, interval=0.1):
        self.root_pid = root_pid
        self.interval = interval
        self._seen = {}
        self._kinds = {}
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self.sample()
        self._thread = threading.Thread(target=self._run, name="cpu-sampler", daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(self.interval):
            self.sample()

    def sample(self):
        stats = {}
        for name in os.listdir("/proc"):
            if name.isdigit():
                stat = _read_stat(int(name))
                if stat is not None:
                    stats[int(name)] = stat
        children = collections.defaultdict(list)
        for pid, (ppid, _, _) in stats.items():
            children[ppid].append(pid)
        tree, todo = [], [self.root_pid] if self.root_pid in stats else []
        while todo:
            pid = todo.pop()
            tree.append(pid)
            todo.extend(children.get(pid, ()))
        with self._lock:
            for pid in tree:
                _, ticks, start = stats[pid]
                key = (pid, start)
                # Read each time: the first sight of the browser can be the launcher script before its exec.
                self._kinds[key] = _process_kind(pid) or self._kinds.get(key, "unknown")
                self._seen[key] = max(ticks, self._seen.get(key, 0))

    def seconds(self):
        """Total CPU seconds (user + system) of the tree so far, sampled now."""
        self.sample()
        with self._lock:
            return sum(self._seen.values()) / _CLOCK_TICKS

    def seconds_by_kind(self):
        """CPU seconds so far per kind of process ("browser", "renderer", "gpu-process",
        "utility:AudioService", ...), sampled now."""
        self.sample()
        totals = collections.defaultdict(float)
        with self._lock:
            for key, ticks in self._seen.items():
                totals[self._kinds[key]] += ticks / _CLOCK_TICKS
        return dict(totals)

    def process_count(self):
        with self._lock:
            return len(self._seen)

    def stop(self):
        self._stop.set()
        self._thread.join()


# --- DevTools page connection ---------------------------------------------

# key name -> (code, windows virtual key code, text)
_KEYS = {
    "Escape": ("Escape", 27, ""),
    "Enter": ("Enter", 13, "\r"),
    "Tab": ("Tab", 9, ""),
    "Backspace": ("Backspace", 8, ""),
    " ": ("Space", 32, " "),
    "ArrowLeft": ("ArrowLeft", 37, ""),
    "ArrowUp": ("ArrowUp", 38, ""),
    "ArrowRight": ("ArrowRight", 39, ""),
    "ArrowDown": ("ArrowDown", 40, ""),
}
for _n in range(1, 13):
    _KEYS["F%d" % _n] = ("F%d" % _n, 111 + _n, "")
for _c in "abcdefghijklmnopqrstuvwxyz":
    _KEYS[_c] = ("Key" + _c.upper(), ord(_c.upper()), _c)
    _KEYS[_c.upper()] = ("Key" + _c.upper(), ord(_c.upper()), _c.upper())
for _c in "0123456789":
    _KEYS[_c] = ("Digit" + _c, ord(_c), _c)

_MODIFIER_BITS = {"Alt": 1, "Control": 2, "Meta": 4, "Shift": 8}
_MODIFIER_KEYS = {"Alt": ("AltLeft", 18), "Control": ("ControlLeft", 17),
                  "Meta": ("MetaLeft", 91), "Shift": ("ShiftLeft", 16)}


class ProtocolPage:
    """A page driven over a JSON protocol on a WebSocket (Chromium's DevTools, Firefox's
    WebDriver BiDi): the connection, commands and their answers, the messages read while the
    caller waits, the console, and waiting for an expression. Each protocol's Page says what is
    an event and an error, and names its far end for the messages.

    Single-threaded: messages are read whenever the caller waits (send, pump, wait_until), and
    console messages are kept in `console`.
    """

    _socket = "the page's DevTools socket"          # "cannot connect to ..."
    _connection = "the DevTools connection to the page"  # "... broke"
    _peer = "the page"                                # "cannot send X to ..."
    _browser = "Chromium"                             # "(did ... crash or close?)"

    def __init__(self, ws_url, timeout):
        self.console = []
        self._next_id = 0
        self._timeout = timeout
        try:
            self._ws = websocket.create_connection(ws_url, timeout=timeout, suppress_origin=True)
        except Exception as e:
            raise ChromiumError("cannot connect to %s %s: %s" % (self._socket, ws_url, e))

    def close(self):
        try:
            self._ws.close()
        except Exception:
            pass

    def _on_event(self, message):
        """Called for every message that is no answer to a command."""

    def _error_of(self, answer):
        """The error text of a command's answer, or None when it succeeded."""
        raise NotImplementedError

    def _receive(self, deadline):
        """Handle one message; returns it, or None when the deadline passed first."""
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        self._ws.settimeout(left)
        try:
            raw = self._ws.recv()
        except websocket.WebSocketTimeoutException:
            return None
        except (websocket.WebSocketException, OSError) as e:
            raise ChromiumError("%s broke: %s (did %s crash or close?)" % (self._connection, e, self._browser))
        message = json.loads(raw)
        if "id" not in message:
            self._on_event(message)
        return message

    def send(self, method, params=None, timeout=None):
        """Runs a command and returns its result; raises ChromiumError on an error or time-out."""
        timeout = self._timeout if timeout is None else timeout
        self._next_id += 1
        call_id = self._next_id
        try:
            self._ws.send(json.dumps({"id": call_id, "method": method, "params": params or {}}))
        except (websocket.WebSocketException, OSError) as e:
            raise ChromiumError("cannot send %s to %s: %s (did %s crash or close?)"
                                % (method, self._peer, e, self._browser))
        deadline = time.monotonic() + timeout
        while True:
            message = self._receive(deadline)
            if message is None:
                raise ChromiumError("%s got no answer in %.0f s: the page may be hung; "
                                    "give a longer timeout if it is just slow" % (method, timeout))
            if message.get("id") == call_id:
                error = self._error_of(message)
                if error is not None:
                    raise ChromiumError("%s failed: %s" % (method, error))
                return message.get("result", {})

    def pump(self, seconds):
        """Reads messages for `seconds` of wall-clock time (keeps the console list current while waiting)."""
        deadline = time.monotonic() + seconds
        while self._receive(deadline) is not None:
            pass

    def evaluate(self, expression, timeout=None):
        raise NotImplementedError

    def wait_until(self, expression, timeout=None, interval=0.1):
        """Evaluates `expression` until it is truthy and returns that value; ChromiumError after `timeout`."""
        timeout = self._timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() >= deadline:
                raise ChromiumError("%s was still %r after %.0f s" % (_shorten(expression), value, timeout))
            self.pump(interval)

    def console_problems(self, levels=("error", "warning")):
        """The console messages at these levels."""
        return [m for m in self.console if m.level in levels]


class Page(ProtocolPage):
    """One page target over Chromium's DevTools protocol: commands, events, console, input and
    screenshots. Events are kept (the last 10000) for wait_event and events.
    """

    def __init__(self, ws_url, timeout=30.0):
        self._events = collections.deque(maxlen=10000)
        self._event_seq = 0
        super().__init__(ws_url, timeout)
        for domain in ("Page", "Runtime", "Log"):
            self.send(domain + ".enable")

    # Protocol -------------------------------------------------------------

    def _on_event(self, message):
        if "method" in message:
            self._event_seq += 1
            self._events.append((self._event_seq, message))
            self._note_console(message)

    def _error_of(self, answer):
        if "error" not in answer:
            return None
        return answer["error"].get("message", answer["error"])

    def _note_console(self, message):
        method, params = message["method"], message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            level = {"warn": "warning", "assert": "error"}.get(params.get("type"), params.get("type"))
            text = " ".join(_remote_object_text(a) for a in params.get("args", []))
            self.console.append(ConsoleMessage(level, text, "console"))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.console.append(ConsoleMessage("error", _exception_text(details), "exception"))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            text = entry.get("text", "")
            if entry.get("url"):
                text += " (%s)" % entry["url"]
            self.console.append(ConsoleMessage(entry.get("level", "info"), text,
                                               entry.get("source", "log")))

    def event_mark(self):
        """A mark for wait_event(since=...): only events after it count."""
        return self._event_seq

    def wait_event(self, method, timeout=None, predicate=None, since=None):
        """The params of the first `method` event after `since` (default: now) that passes `predicate`."""
        timeout = self._timeout if timeout is None else timeout
        since = self._event_seq if since is None else since

        def wanted(message):
            return message.get("method") == method and (predicate is None or predicate(message.get("params", {})))

        for seq, message in self._events:
            if seq > since and wanted(message):
                return message.get("params", {})
        deadline = time.monotonic() + timeout
        while True:
            message = self._receive(deadline)
            if message is None:
                raise ChromiumError("no %s event came in %.0f s" % (method, timeout))
            if wanted(message):
                return message.get("params", {})

    def events(self, method, since=0):
        """The params of the kept `method` events after the mark `since` (the last 10000 events are kept)."""
        return [m.get("params", {}) for seq, m in self._events if seq > since and m["method"] == method]

    # Page -----------------------------------------------------------------

    def navigate(self, url, timeout=None):
        """Opens `url` and waits for its load event."""
        timeout = self._timeout if timeout is None else timeout
        mark = self.event_mark()
        result = self.send("Page.navigate", {"url": url}, timeout)
        if result.get("errorText"):
            raise ChromiumError("cannot open %s: %s (is its server running?)" % (url, result["errorText"]))
        self.wait_event("Page.loadEventFired", timeout, since=mark)

    def evaluate(self, expression, timeout=None):
        """The value of a JavaScript expression (promises awaited); JavaScriptError if it throws."""
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, timeout)
        if "exceptionDetails" in result:
            raise JavaScriptError("%s threw: %s" % (_shorten(expression), _exception_text(result["exceptionDetails"])))
        return result.get("result", {}).get("value")

    # Input ----------------------------------------------------------------

    def click(self, x, y, button="left", count=1):
        """A real mouse click at (x, y) CSS pixels: it counts as a user gesture (audio may start).
        count=2 is a double click."""
        base = {"x": x, "y": y, "button": button}
        self.send("Input.dispatchMouseEvent", dict(base, type="mouseMoved", button="none"))
        for n in range(1, count + 1):
            self.send("Input.dispatchMouseEvent", dict(base, type="mousePressed", clickCount=n))
            self.send("Input.dispatchMouseEvent", dict(base, type="mouseReleased", clickCount=n))

    def tap(self, x, y):
        """A tap of one finger at (x, y) CSS pixels (touch emulation on: emulate_phone()); a user gesture."""
        point = [{"x": x, "y": y}]
        self.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def emulate_phone(self, width, height, scale=3.0):
        """A touch-only phone or tablet of width x height CSS pixels at `scale` device pixels each;
        emulate_desktop() ends it."""
        self.send("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": True,
            "screenOrientation": {"type": "portraitPrimary" if height >= width else "landscapePrimary",
                                  "angle": 0 if height >= width else 90}})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        self.send("Emulation.setEmitTouchEventsForMouse", {"enabled": True, "configuration": "mobile"})

    def emulate_desktop(self):
        self.send("Emulation.setEmitTouchEventsForMouse", {"enabled": False})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": False})
        self.send("Emulation.clearDeviceMetricsOverride")

    def press_key(self, key, modifiers=()):
        """Presses and releases a key named as DOM's KeyboardEvent.key ('Escape', 'Enter', 'F11', 'a'),
        with modifiers held ('Alt', 'Control', 'Meta', 'Shift')."""
        if key not in _KEYS:
            raise ValueError("no key named %r: use one of %s" % (key, ", ".join(sorted(_KEYS))))
        for m in modifiers:
            if m not in _MODIFIER_BITS:
                raise ValueError("no modifier %r: use Alt, Control, Meta or Shift" % m)
        code, vk, text = _KEYS[key]
        held = 0
        for m in modifiers:
            held |= _MODIFIER_BITS[m]
            self._key_event("rawKeyDown", m, *_MODIFIER_KEYS[m], "", held)
        if held & ~_MODIFIER_BITS["Shift"]:
            text = ""  # a shortcut types nothing
        self._key_event("keyDown" if text else "rawKeyDown", key, code, vk, text, held)
        self._key_event("keyUp", key, code, vk, "", held)
        for m in reversed(modifiers):
            held &= ~_MODIFIER_BITS[m]
            self._key_event("keyUp", m, *_MODIFIER_KEYS[m], "", held)

    def _key_event(self, kind, key, code, vk, text, modifiers):
        params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": vk,
                  "nativeVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            params["text"] = params["unmodifiedText"] = text
        self.send("Input.dispatchKeyEvent", params)

    # Pictures -------------------------------------------------------------

    def screenshot(self, path):
        """Writes the page as a PNG file (whole or not at all) and returns the path."""
        data = base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"})["data"])
        _write_whole(path, data)
        return path


def _remote_object_text(obj):
    if "value" in obj:
        value = obj["value"]
        return value if isinstance(value, str) else json.dumps(value)
    return obj.get("description", obj.get("unserializableValue", obj.get("type", "")))


def _exception_text(details):
    exception = details.get("exception", {})
    text = exception.get("description") or exception.get("value") or details.get("text", "exception")
    where = details.get("url", "")
    if where:
        text = "%s (%s:%d)" % (text, where, details.get("lineNumber", 0) + 1)
    return str(text)


def _shorten(expression, limit=80):
    one_line = " ".join(expression.split())
    return one_line if len(one_line) <= limit else one_line[:limit - 3] + "..."


def _write_whole(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".part-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


# --- The browser ----------------------------------------------------------

class BrowserProcess:
    """What both browsers' sessions share: the process's log in the session's folder, ending
    the process group it leads, and use as a context manager (close() on leaving)."""

    def log_tail(self, lines=10):
        """The last lines the browser wrote to its stdout and stderr."""
        try:
            with open(self.log_path, errors="replace") as f:
                tail = f.read().splitlines()[-lines:]
        except OSError:
            return "(no log)"
        return " | ".join(tail) if tail else "(nothing in its log)"

    def _kill_group(self):
        # Helpers can outlive the main process: end the whole group it leads.
        pgid = self.process.pid
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(pgid, sig)
            except ProcessLookupError:
                break
            if self._group_gone(pgid, 5.0):
                break
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def _group_gone(self, pgid, wait):
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            self.process.poll()  # reap the leader, or it stays in the group as a zombie
            try:
                os.killpg(pgid, 0)
            except ProcessLookupError:
                return True
            time.sleep(0.05)
        return False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Chromium(BrowserProcess):
    """A headless Chromium with one page, in a new temporary profile; a context manager.

    Chromium is ended with the thread that starts it: start it from the main thread
    (or one that outlives it).

    window_size: (width, height) of the page's viewport in CSS pixels.
    extra_flags: further command-line flags, e.g. AUTOPLAY_FLAG.
    executable: the Chromium program (default: find_chromium()).
    """

    def __init__(self, window_size=(1280, 960), extra_flags=(), executable=None,
                 timeout=30.0, cpu_interval=0.1):
        if websocket is None:
            raise ChromiumError(missing_requirements())
        self.executable = executable or find_chromium()
        if not self.executable:
            raise ChromiumError(missing_requirements())
        self.page = None
        self.process = None
        self.viewport = None  # the page's (width, height) in CSS pixels once started
        self._cpu = None
        self._timeout = timeout
        self._folder = tempfile.mkdtemp(prefix="chromium-session-")
        try:
            self._start(window_size, list(extra_flags), cpu_interval)
        except BaseException:
            self.close()
            raise

    def _start(self, window_size, extra_flags, cpu_interval):
        profile = os.path.join(self._folder, "profile")
        os.mkdir(profile)
        self.log_path = os.path.join(self._folder, "chromium.log")
        flags = list(BASE_FLAGS) + [
            "--user-data-dir=" + profile,
            "--remote-debugging-port=0",
            "--window-size=%d,%d" % tuple(window_size),
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        flags += extra_flags
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([self.executable] + flags + ["about:blank"],
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True, preexec_fn=_die_with_parent)
        self._cpu = ProcessTreeCpu(self.process.pid, cpu_interval)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + self._timeout
        while True:
            if self.process.poll() is not None:
                raise ChromiumError("Chromium exited with status %d at start-up: %s"
                                    % (self.process.returncode, self.log_tail()))
            try:
                with open(port_file) as f:
                    lines = f.read().split()
                if len(lines) >= 2:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise ChromiumError("Chromium gave no DevTools port in %.0f s: %s" % (self._timeout, self.log_tail()))
            time.sleep(0.05)
        self.port = int(lines[0])
        self._browser_ws_path = lines[1]
        self.page = Page(self._page_socket(), self._timeout)
        self._fit_viewport(window_size)

    def _fit_viewport(self, size):
        # Headless keeps room for browser controls inside --window-size: grow the
        # window by what the page lacks, again if a scale factor rounds it off.
        size = list(size)
        inner = self.page.evaluate("[innerWidth, innerHeight]")
        for _ in range(3):
            if inner == size:
                break
            window = self.page.send("Browser.getWindowForTarget")
            bounds = window["bounds"]
            self.page.send("Browser.setWindowBounds", {"windowId": window["windowId"], "bounds": {
                "width": bounds["width"] + size[0] - inner[0], "height": bounds["height"] + size[1] - inner[1]}})
            deadline = time.monotonic() + 5
            now = inner
            while now == inner and time.monotonic() < deadline:
                self.page.pump(0.05)
                now = self.page.evaluate("[innerWidth, innerHeight]")
            inner = now
        # At a fractional scale factor windows snap to whole device pixels: a pixel off is as near as it gets.
        if max(abs(a - b) for a, b in zip(inner, size)) > 1:
            raise ChromiumError("the page is %dx%d, not the %dx%d asked for, even in a resized window "
                                "(Chromium has a least window size: ask for more)" % tuple(inner + size))
        self.viewport = tuple(inner)

    def _page_socket(self):
        deadline = time.monotonic() + self._timeout
        while True:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=5) as r:
                    targets = json.load(r)
                for target in targets:
                    if target.get("type") == "page" and target.get("webSocketDebuggerUrl"):
                        return target["webSocketDebuggerUrl"]
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise ChromiumError("Chromium showed no page target in %.0f s: %s" % (self._timeout, self.log_tail()))
            time.sleep(0.1)

    @property
    def pid(self):
        return self.process.pid

    def cpu_seconds(self):
        """CPU seconds (user + system) the whole browser has used since it started."""
        return self._cpu.seconds()

    def measure(self, seconds):
        """CPU seconds the whole browser uses during the next `seconds` of wall-clock time
        (the page's events are read meanwhile)."""
        start_cpu = self.cpu_seconds()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.page.pump(min(0.5, max(0.0, deadline - time.monotonic())))
        return self.cpu_seconds() - start_cpu

    def cpu_seconds_by_kind(self):
        """CPU seconds so far per kind of process: {"browser": ..., "renderer": ..., "gpu-process": ...}."""
        return self._cpu.seconds_by_kind()

    def measure_by_kind(self, seconds):
        """As measure(), and the same split per kind of process: (total, {kind: seconds})."""
        before = self.cpu_seconds_by_kind()
        total = self.measure(seconds)
        after = self.cpu_seconds_by_kind()
        return total, {k: after[k] - before.get(k, 0.0) for k in after}

    def close(self):
        """Closes the browser (killing its process group if it hangs) and removes the profile."""
        if self.page is not None:
            self.page.close()
            self.page = None
        if self.process is not None and self.process.poll() is None:
            try:
                ws = websocket.create_connection("ws://127.0.0.1:%d%s" % (self.port, self._browser_ws_path),
                                                 timeout=5, suppress_origin=True)
                ws.send(json.dumps({"id": 1, "method": "Browser.close"}))
                ws.close()
            except Exception:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
        if self.process is not None:
            self._kill_group()
        if self._cpu is not None:
            self._cpu.stop()
        shutil.rmtree(self._folder, ignore_errors=True)


# --- A static file server -------------------------------------------------

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".mjs": "text/javascript",
        ".html": "text/html",
        ".json": "application/json",
        ".jsdos": "application/octet-stream",
    })
    extra_headers = {}

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        for name, value in self.extra_headers.items():
            self.send_header(name, value)
        super().end_headers()

    def log_message(self, *args):
        pass


class TemporaryFolder:
    """A folder of its own under the temporary directory, removed with all it holds on close;
    a context manager. Subclasses fill it (and set what to serve from it)."""

    def __init__(self, prefix):
        self.folder = tempfile.mkdtemp(prefix=prefix)

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class StaticServer:
    """Serves a folder on 127.0.0.1 at a free port from a background thread; a context manager.

    headers: extra response headers, e.g. the cross-origin isolation pair
    {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}.
    types: content types by extension that replace the usual ones, e.g. {".wasm": "application/octet-stream"}
    to serve as a careless host does.
    """

    def __init__(self, root, headers=None, types=None):
        if not os.path.isdir(root):
            raise ChromiumError("cannot serve %s: no such folder" % root)
        root = os.path.abspath(root)
        handler = type("Handler", (_QuietHandler,), {
            "extra_headers": dict(headers or {}),
            "extensions_map": dict(_QuietHandler.extensions_map, **(types or {}))})

        def make_handler(*args, **kwargs):
            return handler(*args, directory=root, **kwargs)

        self.root = root
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, name="static-server", daemon=True)
        self._thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path.lstrip("/"))

    def close(self):
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._thread.join()
            self._server = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
