"""Our own web page (build/web) as the browser measurement sees it: the live
show's CPU time, started with a click as a visitor starts it, and the speed of
the show in machine time against native intro-capture.

    result = measure_show_page(build_dir, seconds=20)            # the live show
    speed = virtual_time_speed(build_dir, frames=4200)           # browser and native
"""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "harness"))
import chromium_session as cs  # noqa: E402

SETTLE_SECONDS = 2.0
CHIP_RATE_HZ = 49716


class PageError(RuntimeError):
    """The page did not run the show as it should."""


def page_folder(build_dir):
    folder = os.path.join(build_dir, "web")
    if not os.path.isfile(os.path.join(folder, "show.wasm")):
        raise PageError("%s has no built page: build it with cmake --build %s --target web" % (folder, build_dir))
    return folder


def run_live(browser, server, query, seconds):
    """Opens index.html`query`, clicks to start, lets it settle, and measures `seconds`."""
    page = browser.page
    mark = len(page.console)
    page.navigate(server.url("index.html" + query))
    page.wait_until("document.getElementById('start').disabled === false", timeout=30)
    page.click(*[v // 2 for v in browser.viewport])
    page.wait_until("window.intro && window.intro.running", timeout=15)
    page.pump(SETTLE_SECONDS)
    before = page.evaluate("({...window.intro})")
    cpu, by_kind = browser.measure_by_kind(seconds)
    after = page.evaluate("({...window.intro})")
    frames = after["framesDrawn"] - before["framesDrawn"]
    if frames <= 0:
        raise PageError("the page ran no frame in %g s" % seconds)
    return {
        "cpu_per_second": cpu / seconds,
        "by_kind": by_kind,
        "frames_per_second": frames / seconds,
        "sound": after["sound"],
        "sound_seconds_per_second": (after["samplesPlayed"] - before["samplesPlayed"]) / CHIP_RATE_HZ / seconds,
        "status": page.evaluate("document.getElementById('status').textContent"),
        "problems": [m.text for m in page.console[mark:] if m.level in ("error", "warning")],
    }


def measure_show_page(build_dir, seconds=20.0, query="", window_size=(1280, 960)):
    """run_live in a new browser (no autoplay flag: the click is the gesture)."""
    with cs.StaticServer(page_folder(build_dir)) as server, cs.Chromium(window_size=window_size) as browser:
        return run_live(browser, server, query, seconds)


# The show in machine time only, no hashing, no drawing: the module's speed.
# An async function body's opening: `run(synth)` runs the whole show once
# (N main frames at 70 a second, then the fly-away) and gives its
# frames and milliseconds. Fill in the main frames with `% {"main_frames": N}`.
MACHINE_TIME_RUNNER = """
  const m = await import('./machine.js');
  const show = await m.Show.create(await m.compileShowModule());
  const run = (synth) => {
    show.start({ synth, framesPerSecond: { numerator: 70, denominator: 1 } });
    const start = performance.now();
    let frames = 0;
    for (;;) {
      if (frames === %(main_frames)d) show.key(27);
      if (!show.runFrame()) break;
      frames++;
    }
    return { frames, ms: performance.now() - start };
  };"""

SPEED_RUN = "(async () => {" + MACHINE_TIME_RUNNER + """
  run(true);  // compiled and warm
  return run(true);
})()"""


def virtual_time_speed(build_dir, frames=4200):
    """Frames per second of the whole show (`frames` main frames at 70 a second, then the
    fly-away) in the browser's module and in native intro-capture. intro-capture wants an
    output: the chip's own samples to a WAV on /dev/null, the sound the module makes too."""
    with cs.StaticServer(page_folder(build_dir)) as server, cs.Chromium() as browser:
        browser.page.navigate(server.url("index.html?capture"))
        browser_run = browser.page.evaluate(SPEED_RUN % {"main_frames": frames}, timeout=300)
    capture = os.path.join(build_dir, "programs", "intro-capture", "intro-capture")
    native_runs = []
    for _ in range(3):
        start = time.monotonic()
        subprocess.run([capture, "--frames", str(frames), "--wav", "-", "--rate", "49716"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        native_runs.append(time.monotonic() - start)
    native_seconds = min(native_runs)
    return {
        "frames": browser_run["frames"],
        "browser_frames_per_second": browser_run["frames"] / (browser_run["ms"] / 1000),
        "native_frames_per_second": browser_run["frames"] / native_seconds,
        "show_seconds": browser_run["frames"] / 70,
    }
