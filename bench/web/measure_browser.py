#!/usr/bin/python3
"""CPU time per second of our web page and of the references it is measured
against, each in a new headless Chromium with a 1280x960 page:

  page                 our page (build/web), started with a click, sound on
  page:no-synth        the same on a PC without the synthesizer (no sound device)
  page@WxH             our page with sound in a WxH page (--sizes): what a bigger
                       screen costs, against the 1280x960 row of the same run
  idle                 a black page with nothing running
  floor:PRESENTER      bench/web/floor: a fixed 320x200 256-colour picture presented
                       at 70 Hz the sharp-bilinear way, one row per presenter
  js-dos:RENDER        FLAME.COM in npm's js-dos player (DOSBox, cycles=fixed 25000,
                       the AdLib), the picture filling the 4:3 area

The figure is the whole browser's CPU seconds (user + system, every process)
per second of wall-clock time, over a span that starts once the page is running.
The reference pages run with autoplay allowed; ours is started by a click.
Then the show in machine time only: frames a second in the browser's module
and in native intro-capture. The table goes to stdout, progress to stderr.
"""

import argparse
import json
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import dos_emulator as de  # noqa: E402
import show_page  # noqa: E402

cs = de.cs
FLOOR = os.path.join(HERE, "floor")
# What the floor's "page" presenter loads from the built page.
PAGE_FILES = ("machine.js", "picture.js", "show.wasm")
WINDOW = (1280, 960)
# The floor presenters with our page's look; the first is our page's own.
SAME_LOOK = ["page", "2d-int", "2d-two-step", "2d-int-put", "2d-int-bitmap", "2d-int-desync"]
DEFAULT_ROWS = ["page", "page:no-synth", "idle", "floor:page", "floor:2d-int", "floor:2d-two-step", "floor:2d-pixelated",
                "js-dos:webgl", "js-dos:canvas"]
PRESENTERS = ["page", "page-scale", "page-put", "2d-int", "2d-int-bitmap", "2d-int-put", "2d-two-step", "2d-int-desync", "2d-pixelated",
              "bitmap-int", "webgl-sharp", "webgl-sharp-palette", "webgl-int"]
JSDOS_RENDERS = ["webgl", "canvas"]
SETTLE_SECONDS = 2.0  # after the page runs, before the span: start-up work is not the steady state

LOOKS = {
    "page": "sharp bilinear (the page's own: one pass at the area's size in the module, copied to the screen)",
    "page-scale": "the page's own, its scaling in the module alone (nothing shown)",
    "page-put": "the page's own, the canvas and the compositor alone (the same pixels put each time)",
    "2d-int": "sharp bilinear (2D nearest to a k x m backing store, compositor smooths)",
    "2d-int-bitmap": "sharp bilinear (as 2d-int, through createImageBitmap)",
    "2d-int-put": "sharp bilinear (nearest upscale in JS, one putImageData, compositor smooths)",
    "2d-two-step": "sharp bilinear (both steps by 2D drawImage, backing store at the area's size)",
    "2d-int-desync": "sharp bilinear (as 2d-int, desynchronized canvas)",
    "2d-pixelated": "nearest only (320x200 backing store, CSS pixelated): for comparison",
    "bitmap-int": "sharp bilinear (pixelated ImageBitmap resize, bitmaprenderer, compositor smooths)",
    "webgl-sharp": "sharp bilinear (one-pass shader at the area's size)",
    "webgl-sharp-palette": "sharp bilinear (one-pass shader, palette looked up on the GPU side)",
    "webgl-int": "sharp bilinear (WebGL nearest to a k x m backing store, compositor smooths)",
}


class MeasureError(RuntimeError):
    """A reference page did not do what it is there for."""


def say(message):
    print("measure_browser: " + message, file=sys.stderr, flush=True)


def new_browser():
    return cs.Chromium(window_size=WINDOW, extra_flags=[cs.AUTOPLAY_FLAG])


def probe_audio(page):
    """Whether an AudioContext runs in this headless browser without a gesture: its state and
    how far its clock moved in half a second."""
    return page.evaluate("""(async () => {
        const ctx = new AudioContext();
        const osc = ctx.createOscillator();
        osc.connect(ctx.destination);
        osc.start();
        const t0 = ctx.currentTime;
        await new Promise(r => setTimeout(r, 500));
        const result = { state: ctx.state, advanced: ctx.currentTime - t0, sampleRate: ctx.sampleRate };
        await ctx.close();
        return result;
    })()""")


def measure_floor(browser, server, presenter, seconds):
    """CPU s/s of the floor page with `presenter` ("none": the idle page). Returns a dict with
    cpu_per_second, or with `unavailable` when the presenter cannot run in this browser."""
    page = browser.page
    mark = len(page.console)
    page.navigate(server.url("index.html?presenter=" + presenter))
    page.wait_until("window.floor && (floor.ready || floor.error)", timeout=30)
    error = page.evaluate("floor.error")
    if error:
        return {"unavailable": error}
    page.pump(SETTLE_SECONDS)
    before = page.evaluate("[floor.animationFrames, floor.uploads]")
    cpu, by_kind = browser.measure_by_kind(seconds)
    after = page.evaluate("[floor.animationFrames, floor.uploads, floor.backing, devicePixelRatio]")
    if presenter != "none" and after[1] == before[1]:
        raise MeasureError("the floor page with %s presented nothing in %g s: see its console: %s"
                           % (presenter, seconds, [m.text for m in page.console[mark:]][-3:]))
    problems = [m.text for m in page.console[mark:] if m.level in ("error", "warning")]
    return {
        "cpu_per_second": cpu / seconds,
        "by_kind": by_kind,
        "animation_frames_per_second": (after[0] - before[0]) / seconds,
        "uploads_per_second": (after[1] - before[1]) / seconds,
        "backing": after[2],
        "device_pixel_ratio": after[3],
        "problems": problems,
    }


class FloorSite(cs.TemporaryFolder):
    """A temporary folder to serve: the floor page and, beside it, the built page's module
    and picture code for its "page" presenter; a context manager."""

    def __init__(self, build_dir):
        super().__init__("floor-site-")
        self.root = self.folder
        for name in os.listdir(FLOOR):
            os.symlink(os.path.join(FLOOR, name), os.path.join(self.root, name))
        page = os.path.join(build_dir, "web")
        for name in PAGE_FILES:
            if os.path.isfile(os.path.join(page, name)):
                os.symlink(os.path.join(page, name), os.path.join(self.root, name))


def measure_row(row, build, emulator_site, args):
    """One measured span of `row`; a dict with cpu_per_second and the row's own details."""
    kind, _, name = row.partition(":")
    if kind.startswith("page@"):
        return show_page.measure_show_page(build, args.seconds, "", parse_size(kind[len("page@"):]))
    if kind == "page":
        return show_page.measure_show_page(build, args.seconds, "?" + name if name else "", WINDOW)
    if kind == "js-dos":
        shots = None
        if args.screenshots:
            shots = os.path.join(args.screenshots, row.replace(":", "-"))
            os.makedirs(shots, exist_ok=True)
        result = de.measure_emulator(args.seconds, render=name, site=emulator_site, window_size=WINDOW,
                                     screenshots=shots, progress=say)
        return dict(result._asdict())
    with FloorSite(build) as floor_site, cs.StaticServer(floor_site.root) as server, new_browser() as browser:
        result = measure_floor(browser, server, name or "none", args.seconds)
        if args.screenshots:
            browser.page.screenshot(os.path.join(args.screenshots, row.replace(":", "-") + ".png"))
        return result


def parse_size(text):
    width, _, height = text.partition("x")
    return int(width), int(height)


def median_run(row_runs):
    """The run with the median CPU figure, with every run's figure beside it; a failure if any failed."""
    failed = [r for r in row_runs if "failed" in r]
    if failed:
        return failed[0]
    measured = [r for r in row_runs if "cpu_per_second" in r]
    if not measured:
        return row_runs[0]
    measured.sort(key=lambda r: r["cpu_per_second"])
    chosen = dict(measured[(len(measured) - 1) // 2])
    chosen["runs"] = [r["cpu_per_second"] for r in measured]
    return chosen


def audio_note():
    with cs.StaticServer(FLOOR) as server, new_browser() as browser:
        browser.page.navigate(server.url("index.html?presenter=none"))
        return probe_audio(browser.page)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-s", "--seconds", type=float, default=20.0, help="span measured per row (default 20)")
    parser.add_argument("--only", help="comma-separated rows to run: page, page:no-synth, idle, floor, floor:NAME, "
                                       "js-dos, js-dos:RENDER (default: %s)" % ", ".join(DEFAULT_ROWS))
    parser.add_argument("--all", action="store_true", help="every row, every floor presenter included")
    parser.add_argument("--no-speed", action="store_true", help="leave out the machine-time speed")
    parser.add_argument("-r", "--repeat", type=int, default=1,
                        help="rounds of every row; each row's median is shown (default 1)")
    parser.add_argument("--build", help="build folder holding web/ and platform/dos/FLAME.COM "
                                        "(default: the repository's build)")
    parser.add_argument("--cycles", type=int, default=de.DEFAULT_CYCLES, help="DOSBox cycles=fixed (default 25000)")
    parser.add_argument("--jsdos", default=de.JSDOS_VERSION, help="js-dos version (default %s)" % de.JSDOS_VERSION)
    parser.add_argument("--emulators", default=de.EMULATORS_VERSION,
                        help="emulators version (default %s)" % de.EMULATORS_VERSION)
    parser.add_argument("--window", help="page size WxH of every row but page@WxH (default 1280x960)")
    parser.add_argument("--sizes", help="comma-separated page sizes WxH for page@WxH rows, e.g. "
                                        "1920x1080,3840x2160 (with --only page, or beside the other rows)")
    parser.add_argument("--screenshots", help="folder for a screenshot of each row")
    parser.add_argument("--json", help="also write the results to this file as JSON")
    args = parser.parse_args(argv)
    if args.seconds <= 0:
        parser.error("--seconds must be positive")
    if args.repeat < 1:
        parser.error("--repeat must be 1 or more")
    reason = cs.missing_requirements()
    if reason:
        say("cannot run: " + reason)
        return 2
    cs.exit_cleanly_on_sigterm()

    if args.window:
        global WINDOW
        try:
            WINDOW = parse_size(args.window)
        except ValueError:
            parser.error("--window takes a size WxH such as 3840x2160, not %r" % args.window)
    build = os.path.abspath(args.build or os.path.join(de.REPO, "build"))
    rows = (["page", "page:no-synth", "idle"] + ["floor:" + p for p in PRESENTERS] +
            ["js-dos:" + r for r in JSDOS_RENDERS])
    if not args.all and not args.only:
        rows = DEFAULT_ROWS
    if args.only:
        wanted = [w.strip() for w in args.only.split(",") if w.strip()]
        chosen = []
        for w in wanted:
            matched = [r for r in rows if r == w or r.split(":")[0] == w]
            if not matched:
                parser.error("no row %r; rows are %s" % (w, ", ".join(rows)))
            chosen += [r for r in matched if r not in chosen]
        rows = chosen
    for size in (args.sizes or "").split(","):
        if size.strip():
            try:
                parse_size(size.strip())
            except ValueError:
                parser.error("--sizes takes WxH sizes such as 3840x2160, not %r" % size)
            rows.append("page@" + size.strip())
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    results, failures, notes = {}, 0, {}
    site = None
    try:
        if any(r.startswith("js-dos") for r in rows):
            site = de.EmulatorSite(de.find_intro(args.build, progress=say), args.cycles, args.jsdos,
                                   args.emulators, progress=say)
            notes["js-dos"] = site.versions
        runs = {row: [] for row in rows}
        # Rounds of every row in turn: a slow spell of the machine spreads over all rows.
        for round_number in range(1, args.repeat + 1):
            for n, row in enumerate(rows, 1):
                say("[round %d/%d, %d/%d] %s: %g s" % (round_number, args.repeat, n, len(rows), row, args.seconds))
                started = time.monotonic()
                try:
                    runs[row].append(measure_row(row, build, site, args))
                except (cs.ChromiumError, de.EmulatorError, MeasureError, show_page.PageError) as e:
                    failures += 1
                    runs[row].append({"failed": str(e)})
                    say("%s failed: %s" % (row, e))
                say("%s done in %.0f s" % (row, time.monotonic() - started))
        for row in rows:
            results[row] = median_run(runs[row])
        if "idle" in rows:
            notes["audio"] = audio_note()
    except (cs.ChromiumError, de.EmulatorError) as e:
        say("cannot prepare the emulator: %s" % e)
        return 1
    finally:
        if site is not None:
            site.close()

    speed = None
    if not args.no_speed:
        say("the show in machine time: browser and native")
        try:
            speed = show_page.virtual_time_speed(build)
        except (cs.ChromiumError, show_page.PageError, OSError) as e:
            failures += 1
            say("the speed run failed: %s" % e)

    print_table(results, notes, args)
    print_headline(results, speed)
    if args.json:
        write_json(args.json, {"seconds": args.seconds, "cycles": args.cycles, "window": WINDOW,
                               "results": results, "notes": notes, "speed": speed})
    if failures:
        say("%d row(s) failed; see the messages above" % failures)
        return 1
    return 0


SPLIT = ["renderer", "gpu-process", "browser"]  # the rest of the processes go under "other"


def split_columns(r, seconds):
    by_kind = r.get("by_kind") or {}
    columns = [by_kind.get(k, 0.0) / seconds for k in SPLIT]
    columns.append(sum(v for k, v in by_kind.items() if k not in SPLIT) / seconds)
    return " | ".join("%.3f" % c for c in columns)


def cpu_text(r):
    """The CPU figure, with the spread of the rounds when there were several."""
    runs = r.get("runs") or []
    if len(runs) > 1:
        return "%.3f (%.3f-%.3f)" % (r["cpu_per_second"], min(runs), max(runs))
    return "%.3f" % r["cpu_per_second"]


def print_table(results, notes, args):
    print("CPU time of the whole headless Chromium per second (%dx%d page, %g s a row), "
          "and its split by process" % (WINDOW + (args.seconds,)))
    print()
    print("| reference | CPU s/s | %s | other | details |" % " | ".join(SPLIT))
    print("|---|---:|%s---:|---|" % ("---:|" * len(SPLIT)))
    empty = " | ".join("" for _ in range(len(SPLIT) + 2))
    for row, r in results.items():
        if "failed" in r:
            print("| %s | failed | %s | %s |" % (row, empty, r["failed"].splitlines()[0]))
        elif "unavailable" in r:
            print("| %s | - | %s | unavailable: %s |" % (row, empty, r["unavailable"]))
        elif row.startswith("page"):  # page, page:no-synth, page@WxH
            sound = ("sound on, %.2f s played a second" % r["sound_seconds_per_second"] if r["sound"] == "on"
                     else "no sound device")
            print("| %s | %s | %s | %.1f machine frames/s; %s |" % (
                row, cpu_text(r), split_columns(r, args.seconds), r["frames_per_second"], sound))
        elif row.startswith("js-dos"):
            audio = ", ".join("%s at %d Hz, clock +%.1f s" % (a["state"], a["sampleRate"], a["advanced"])
                              for a in r["audio"]) or "no AudioContext"
            print("| %s | %s | %s | DOSBox sent %.1f frames/s; audio %s; Escape %s |" % (
                row, cpu_text(r), split_columns(r, r["seconds"]), r["emulator"]["frames_per_second"],
                audio, {True: "ended the intro", False: "did not end it", None: "not pressed"}[r["escaped"]]))
        else:
            name = row.partition(":")[2]
            details = LOOKS.get(name, "black page, nothing running")
            if name:
                details += "; backing %dx%d; %.1f animation frames/s, %.1f uploads/s" % (
                    r["backing"][0], r["backing"][1], r["animation_frames_per_second"], r["uploads_per_second"])
            print("| %s | %s | %s | %s |" % (row, cpu_text(r), split_columns(r, args.seconds), details))
    print()
    if "js-dos" in notes:
        print("js-dos %s, emulators %s, cycles=fixed %d" % (notes["js-dos"]["js-dos"], notes["js-dos"]["emulators"],
                                                           args.cycles))
    if "audio" in notes:
        a = notes["audio"]
        print("Audio headless: an AudioContext without a gesture is %s, its clock moved %.2f s in 0.5 s (%d Hz)"
              % (a["state"], a["advanced"], a["sampleRate"]))


def print_headline(results, speed):
    """Our page against the browser DOS emulator and against the presentation floor."""
    page = results.get("page", {}).get("cpu_per_second")
    print()
    if page is not None:
        for row in [r for r in results if r.startswith("page@") and "cpu_per_second" in results[r]]:
            print("%s / page (%dx%d): %.3f / %.3f = %.2fx  goal: at most 1.6x at 3840x2160" % (
                row, WINDOW[0], WINDOW[1], results[row]["cpu_per_second"], page, results[row]["cpu_per_second"] / page))
        for row in [r for r in results if r.startswith("js-dos") or r.startswith("floor:")]:
            other = results[row].get("cpu_per_second")
            if other is None or row == "floor:2d-pixelated":
                continue
            goal = ("goal: at most 1/5" if row.startswith("js-dos") else
                    "goal: at most 1.25x" if row.partition(":")[2] in SAME_LOOK else "")
            print("page / %s: %.3f / %.3f = %.2f (1/%.1f)  %s" % (row, page, other, page / other, other / page, goal))
        floors = {r: results[r]["cpu_per_second"] for r in results
                  if r.startswith("floor:") and r.partition(":")[2] in SAME_LOOK and "cpu_per_second" in results[r]}
        if floors:
            cheapest = min(floors, key=floors.get)
            print("cheapest presentation with the page's look in this run: %s at %.3f s/s" % (cheapest, floors[cheapest]))
    if speed:
        print("machine time, the whole show (%d frames, %.0f s of show): browser %.0f frames/s (%.0fx real time), "
              "native intro-capture %.0f frames/s (%.0fx); browser / native = %.2f" % (
                  speed["frames"], speed["show_seconds"], speed["browser_frames_per_second"],
                  speed["browser_frames_per_second"] / 70, speed["native_frames_per_second"],
                  speed["native_frames_per_second"] / 70,
                  speed["browser_frames_per_second"] / speed["native_frames_per_second"]))


def write_json(path, data):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".part-")
    try:
        with os.fdopen(fd, "w") as f:
            json.dump(data, f, indent=2)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


if __name__ == "__main__":
    sys.exit(main())
