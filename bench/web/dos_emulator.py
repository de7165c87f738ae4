"""FLAME.COM in a browser DOS emulator (npm's js-dos player over its `emulators`
package), as a reference for what our own page costs.

The packages go into a temporary folder with npm and are served from
127.0.0.1 with everything else the player loads: nothing is fetched from
outside, nothing is kept or shipped. DOSBox runs with the settings of
bench/measure_host.sh (cycles=fixed 25000, the AdLib only), the picture
scaled by the player to fill a 4:3 area of the window.

    result = measure_emulator(seconds=20)          # all in one: site, server, browser
    print(result.cpu_per_second, result.by_kind)

or, reusing one install and your own browser:

    with EmulatorSite(find_intro()) as site, StaticServer(site.root) as server, \\
            Chromium(extra_flags=[AUTOPLAY_FLAG]) as browser:
        result = run_show(browser, site.page_url(server), seconds=20)
"""

import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "harness"))
import chromium_session as cs  # noqa: E402

# Versions measured with; both work on Node 20 with npm 11.
JSDOS_VERSION = "8.4.1"
EMULATORS_VERSION = "8.4.2"

DEFAULT_CYCLES = 25000

ShowResult = collections.namedtuple(
    "ShowResult", "cpu_seconds seconds cpu_per_second by_kind audio escaped frame startup_seconds emulator "
    "problems outside_requests")
ShowResult.__doc__ = """One measured show.
cpu_seconds: the whole browser's CPU time during the measured span of `seconds`;
by_kind: the same split per kind of Chromium process (renderer, gpu-process, ...);
audio: what the page's AudioContexts did (list of {state, sampleRate, advanced});
escaped: the intro ended after Escape (None when Escape was not pressed);
frame: the emulator's picture when the span began ({width, height, lit, hash});
startup_seconds: from opening the page to the intro's first moving picture;
emulator: DOSBox's own counts over the span (frames and sound chunks sent a second, its CPU metrics);
problems: console errors and warnings from the page, text -> count;
outside_requests: addresses the page asked for other than our server (should be none)."""


class EmulatorError(RuntimeError):
    """The emulator could not be installed, started, or did not run the intro."""


def _say(message):
    print("dos_emulator: " + message, file=sys.stderr, flush=True)


def find_intro(build_dir=None, build_if_missing=True, progress=_say):
    """The path of FLAME.COM in `build_dir` (default REPO/build), built with cmake if missing."""
    build_dir = os.path.abspath(build_dir or os.path.join(REPO, "build"))
    path = os.path.join(build_dir, "platform", "dos", "FLAME.COM")
    if os.path.isfile(path):
        return path
    if not build_if_missing:
        raise EmulatorError("%s is missing: build it with cmake --build %s --target intro_dos" % (path, build_dir))
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        raise EmulatorError("no configured build in %s: configure one (./build.sh) or give its folder" % build_dir)
    progress("building FLAME.COM (cmake --build %s --target intro_dos)" % build_dir)
    run = subprocess.run(["cmake", "--build", build_dir, "--target", "intro_dos"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0 or not os.path.isfile(path):
        raise EmulatorError("building FLAME.COM failed; the build said:\n" + run.stdout[-3000:])
    return path


def dosbox_conf(cycles=DEFAULT_CYCLES):
    """DOSBox settings of bench/measure_host.sh's reference run (harness/dosbox_settings.sh),
    for js-dos: the mixer at 44100 Hz, the only rate the emulators' audio worklet plays (at any
    other it overflows and drops samples); no `exit`, so the end of the intro shows as the DOS
    prompt."""
    settings = subprocess.run(
        ["bash", "-c", '. "$0" && dosbox_settings "$@"', os.path.join(REPO, "tests", "support", "dosbox_settings.sh"),
         "cycles=%d" % cycles, "nosound=false", "oplmode=opl2", "rate=44100", "oplrate=44100"],
        check=True, capture_output=True, text=True).stdout
    return settings + "[autoexec]\nmount c .\nc:\nFLAME.COM\n"


def write_bundle(path, intro_com, cycles=DEFAULT_CYCLES):
    """A .jsdos bundle (a zip with .jsdos/dosbox.conf) holding FLAME.COM; written whole or not at all."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".part-")
    os.close(fd)
    try:
        with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(".jsdos/dosbox.conf", dosbox_conf(cycles))
            z.writestr(".jsdos/jsdos.json", json.dumps({"version": "8"}))  # the player's own default
            z.write(intro_com, "FLAME.COM")
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>FLAME.COM in js-dos</title>
<link rel="icon" href="data:,">
<link rel="stylesheet" href="js-dos/js-dos.css">
<style>
html, body { margin: 0; width: 100%; height: 100%; background: #000; overflow: hidden; }
#dos { width: 100vw; height: 100vh; }
</style>
<script>
// Keep every AudioContext the player makes, to tell whether sound really runs.
window.bench = { events: [], ci: null, audio: [] };
(() => {
  const Real = window.AudioContext;
  if (Real) {
    window.AudioContext = class extends Real {
      constructor(...args) { super(...args); bench.audio.push(this); }
    };
  }
})();
</script>
<script src="js-dos/js-dos.js"></script>
</head><body><div id="dos"></div>
<script>
const params = new URLSearchParams(location.search);
bench.frame = async () => {
  const image = await bench.ci.screenshot();
  const d = image.data;
  let lit = 0, hash = 0;
  for (let i = 0; i < d.length; i += 4) {
    const v = d[i] | (d[i + 1] << 8) | (d[i + 2] << 16);
    if (v) lit++;
    hash = (Math.imul(hash, 31) + v) | 0;
  }
  return { width: image.width, height: image.height, lit: lit / (d.length / 4), hash };
};
// The program DOSBox runs now ("FLAME" during the show); null if it does not answer.
bench.program = () => Promise.race([bench.ci.getRunningProgram(),
                                   new Promise(r => setTimeout(() => r(null), 2000))]);
bench.stats = async () => {
  const s = await bench.ci.asyncifyStats();
  return { frames: s.messageFrame, sounds: s.messageSound, sleeps: s.sleepCount,
           metrics: s.cpuMetrics && { speed: s.cpuMetrics.emulatorSpeed, cpuUsed: s.cpuMetrics.cpuUsed,
                                      ratio: s.cpuMetrics.ratio } };
};
bench.audioState = () => bench.audio.map(a => ({ state: a.state, sampleRate: a.sampleRate, time: a.currentTime }));
Dos(document.getElementById("dos"), {
  url: "intro.jsdos",
  pathPrefix: location.origin + "/emulators/",
  kiosk: true,
  autoStart: true,
  noCloud: true,
  backend: "dosbox",
  renderAspect: "4/3",
  renderBackend: params.get("render") || "webgl",
  workerThread: params.get("worker") !== "0",
  onEvent: (event, arg) => {
    bench.events.push(event);
    if (event === "ci-ready") bench.ci = arg;
  },
});
</script></body></html>
"""


def _package_version(folder, name):
    with open(os.path.join(folder, "node_modules", name, "package.json")) as f:
        return json.load(f)["version"]


def install_packages(folder, jsdos=JSDOS_VERSION, emulators=EMULATORS_VERSION, progress=_say):
    """npm-installs js-dos and emulators into `folder`; returns their installed versions."""
    npm = shutil.which("npm")
    if npm is None:
        raise EmulatorError("npm is missing (Debian: apt-get install npm)")
    progress("installing js-dos@%s and emulators@%s with npm into %s" % (jsdos, emulators, folder))
    run = subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", "--ignore-scripts",
                          "--no-save", "--loglevel=error", "js-dos@" + jsdos, "emulators@" + emulators],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        raise EmulatorError("npm install of js-dos and emulators failed (is the npm registry reachable?):\n"
                            + run.stdout[-3000:])
    versions = {name: _package_version(folder, name) for name in ("js-dos", "emulators")}
    for path in ("js-dos/dist/js-dos.js", "emulators/dist/emulators.js", "emulators/dist/wdosbox.wasm"):
        if not os.path.isfile(os.path.join(folder, "node_modules", path)):
            raise EmulatorError("npm installed no %s: these versions are laid out differently; "
                                "pick others with --jsdos/--emulators" % path)
    return versions


class EmulatorSite(cs.TemporaryFolder):
    """A temporary folder to serve: the player, the emulators, the intro's bundle and a page; a context manager."""

    def __init__(self, intro_com, cycles=DEFAULT_CYCLES, jsdos=JSDOS_VERSION, emulators=EMULATORS_VERSION,
                 progress=_say):
        if not os.path.isfile(intro_com):
            raise EmulatorError("no DOS program at %s" % intro_com)
        super().__init__("dos-emulator-")
        try:
            npm_folder = os.path.join(self.folder, "npm")
            self.versions = install_packages(npm_folder, jsdos, emulators, progress)
            self.root = os.path.join(self.folder, "site")
            os.mkdir(self.root)
            modules = os.path.join(npm_folder, "node_modules")
            os.symlink(os.path.join(modules, "js-dos", "dist"), os.path.join(self.root, "js-dos"))
            os.symlink(os.path.join(modules, "emulators", "dist"), os.path.join(self.root, "emulators"))
            write_bundle(os.path.join(self.root, "intro.jsdos"), intro_com, cycles)
            with open(os.path.join(self.root, "index.html"), "w") as f:
                f.write(PAGE)
            self.cycles = cycles
        except BaseException:
            self.close()
            raise

    def page_url(self, server, render="webgl", worker=True):
        """The page's address on `server` (a StaticServer of self.root)."""
        return server.url("index.html?render=%s&worker=%d" % (render, 1 if worker else 0))


def wait_for_show(page, timeout=60.0):
    """Waits until the emulator shows a moving, partly lit picture while DOSBox runs FLAME;
    returns the last frame seen ({width, height, lit, hash})."""
    deadline = time.monotonic() + timeout
    page.wait_until("bench.ci !== null", timeout=timeout)
    hashes, frame = set(), None
    while time.monotonic() < deadline:
        program = page.evaluate("bench.program()")
        if program not in ("FLAME", None):
            raise EmulatorError("DOSBox runs %r, not FLAME.COM: look at the bundle's autoexec; console: %s"
                                % (program, _console_summary(page)))
        frame = page.evaluate("bench.frame()")
        # The show lights a good part of the screen, and it keeps changing.
        if frame["lit"] > 0.05:
            hashes.add(frame["hash"])
            if len(hashes) >= 3:
                return frame
        page.pump(0.25)
    raise EmulatorError("in %.0f s the emulator showed no moving picture (last frame %r); console: %s"
                        % (timeout, frame, _console_summary(page)))


def _console_summary(page, limit=5):
    lines = ["%s: %s" % (m.level, m.text[:200]) for m in page.console[-limit:]]
    return "; ".join(lines) if lines else "(empty)"


def run_show(browser, url, seconds, settle=2.0, escape=True, screenshots=None, progress=_say):
    """Opens the emulator page in `browser` (a chromium_session.Chromium), waits for the intro
    to run and `settle` seconds more, measures the whole browser's CPU time for `seconds`,
    then presses Escape and waits for the intro to end. Returns a ShowResult.
    screenshots: a folder for show.png (the end of the span) and escaped.png (after Escape)."""
    page = browser.page
    start = time.monotonic()
    mark = len(page.console)
    # Everything must come from our server: note whatever the player asks of anywhere else.
    page.send("Network.enable")
    events = page.event_mark()
    page.navigate(url)
    frame = wait_for_show(page)
    startup = time.monotonic() - start
    local = url.split("/")[2]
    outside = sorted({e["request"]["url"] for e in page.events("Network.requestWillBeSent", events)
                      if e["request"]["url"].split("/")[2:3] != [local]
                      and not e["request"]["url"].startswith(("data:", "blob:"))})
    page.send("Network.disable")
    progress("the intro runs in js-dos (%.1f s after opening the page); measuring %g s" % (startup, seconds))
    page.pump(settle)
    audio_before, stats_before = page.evaluate("bench.audioState()"), page.evaluate("bench.stats()")
    cpu, by_kind = browser.measure_by_kind(seconds)
    audio_after, stats_after = page.evaluate("bench.audioState()"), page.evaluate("bench.stats()")
    audio = [dict(state=b["state"], sampleRate=b["sampleRate"], advanced=round(a["time"] - b["time"], 3))
             for b, a in zip(audio_before, audio_after)]
    emulator = {
        "frames_per_second": (stats_after["frames"] - stats_before["frames"]) / seconds,
        "sound_messages_per_second": (stats_after["sounds"] - stats_before["sounds"]) / seconds,
        "metrics": stats_after["metrics"],
    }
    problems = collections.Counter(m.text for m in page.console[mark:] if m.level in ("error", "warning"))
    if screenshots:
        page.screenshot(os.path.join(screenshots, "show.png"))
    escaped = None
    if escape:
        page.press_key("Escape")
        try:
            # The camera flies through the cube before the program ends at the DOS prompt.
            page.wait_until("bench.program().then(p => p !== null && p !== 'FLAME')", timeout=30)
            escaped = True
        except cs.ChromiumError:
            escaped = False
        if screenshots:
            page.screenshot(os.path.join(screenshots, "escaped.png"))
    return ShowResult(cpu, seconds, cpu / seconds, by_kind, audio, escaped, frame, startup, emulator,
                      dict(problems), outside)


def measure_emulator(seconds=20.0, render="webgl", site=None, build_dir=None, cycles=DEFAULT_CYCLES,
                     window_size=(1280, 960), screenshots=None, progress=_say):
    """The whole measurement in one call: FLAME.COM in js-dos in a new headless Chromium
    (autoplay allowed) for `seconds`. Pass an EmulatorSite as `site` to reuse its install
    across calls; without one, a site is made for this call and removed after it."""
    own = site is None
    if own:
        site = EmulatorSite(find_intro(build_dir, progress=progress), cycles, progress=progress)
    try:
        with cs.StaticServer(site.root) as server, \
                cs.Chromium(window_size=window_size, extra_flags=[cs.AUTOPLAY_FLAG]) as browser:
            return run_show(browser, site.page_url(server, render=render), seconds,
                            screenshots=screenshots, progress=progress)
    finally:
        if own:
            site.close()
