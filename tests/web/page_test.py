#!/usr/bin/python3
"""The web page in Debian's headless Chromium, against intro-capture.

    page_test.py --build BUILD [--output DIR] [unittest options]

Capture mode (index.html?capture, web/capture.js) runs the show in machine
time only; its frames, its canvas and the sound through its worklet must be
intro-capture's, byte for byte. The live page is started with a click (no
autoplay flag), ended with Escape, and left with its screenshots in DIR.
Exit 77 (skipped) where Chromium or the websocket module is missing.
"""

import argparse
import ast
import base64
import contextlib
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "harness"))

from chromium_session import Chromium, ChromiumError, StaticServer, missing_requirements  # noqa: E402

BUILD = None
OUTPUT = None
WORK = None
CHIP_RATE_HZ = 49716
VGA_REFRESH = "25175000/359200"
SAMPLES_PER_FRAME = CHIP_RATE_HZ * 359200 / 25175000


def capture(*args):
    """Runs intro-capture with `args`, outputs in a new folder named by {dir}
    (under the test's temporary folder, which goes when the tests end)."""
    folder = tempfile.mkdtemp(dir=WORK)
    argv = [os.path.join(BUILD, "programs", "intro-capture", "intro-capture")]
    argv += [a.replace("{dir}", folder) for a in args]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return folder


def capture_options(synth=True, frames=None, escape_at=None, fps=None):
    args = [] if synth else ["--no-synth"]
    if frames is not None:
        args += ["--frames", str(frames)]
    if escape_at is not None:
        args += ["--escape-at", str(escape_at)]
    if fps is not None:
        args += ["--fps", fps]
    return args


def rgb_of(png, crop=None):
    """The pixels of a PNG as RGB bytes (ImageMagick), or of a (width, height, left, top) part."""
    argv = ["convert", png]
    if crop:
        argv += ["-crop", "%dx%d+%d+%d" % tuple(int(v) for v in crop), "+repage"]
    return subprocess.run(argv + ["-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout


def page_options(synth=True, frames=None, escape_at=None, fps=None):
    options = {"synth": synth}
    if frames is not None:
        options["frames"] = frames
    if escape_at is not None:
        options["escapeAt"] = escape_at
    if fps is not None:
        numerator, denominator = fps.split("/")
        options["fps"] = {"numerator": int(numerator), "denominator": int(denominator)}
    return options


# Nine voices, each group of three channels mixing frequency modulation and
# additive voices, changing at row 32.
CONNECTIONS_REMIX = """flame-intro remix 1
title Connections
message
| every connection
song
instrument fmv
  modulator mult=1 level=20 attack=15 decay=4 sustain=5 release=5
  carrier   mult=2 level=14 attack=15 decay=3 sustain=4 release=6
  feedback 4
  connection fm
instrument addv
  modulator mult=3 level=16 attack=14 decay=4 sustain=5 release=5 wave=1
  carrier   mult=1 level=14 attack=15 decay=2 sustain=3 release=6 wave=2
  feedback 6
  connection additive
track a
  00,32 C-4 addv | E-4 fmv
track b
  00,32 E-4 fmv | G-4 addv
track c
  00,32 G-4 addv | C-5 addv
track d
  00,32 C-3 addv | D-3 fmv
track e
  00,32 E-3 addv | F-3 fmv
track f
  00,32 G-3 addv | A-3 fmv
track g
  00,32 C-5 fmv | E-5 addv
track h
  00,32 E-5 addv | G-5 addv
track i
  00,32 G-5 fmv | B-5 fmv
pattern p a b c d e f g h i
order p
"""


def js_call(function, options):
    return "import('./capture.js').then(m => m.%s(%s))" % (function, json.dumps(options))


def remix_link(remix, page="index.html"):
    """A share link as the maker makes it: base64url, no padding, of the raw DEFLATE of the file."""
    data = remix.encode("utf-8") if isinstance(remix, str) else remix
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = packer.compress(data) + packer.flush()
    return page + "#remix=" + base64.urlsafe_b64encode(deflated).decode().rstrip("=")


def frame_hashes_of_capture(args):
    folder = capture(*args, "--raw", "{dir}/show.raw")
    with open(os.path.join(folder, "show.raw"), "rb") as f:
        raw = f.read()
    return [hashlib.sha256(raw[i:i + 64000]).hexdigest() for i in range(0, len(raw), 64000)]


class BrowserTest(unittest.TestCase):
    """One browser and one server for the class; every test starts on a fresh page."""

    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(os.path.join(BUILD, "web"))
        try:
            cls.browser = Chromium(window_size=(1280, 960))
        except BaseException:
            cls.server.close()
            raise
        cls.page = cls.browser.page

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def open(self, query):
        self.page.console.clear()
        self.page.navigate(self.server.url("index.html" + query))

    @contextlib.contextmanager
    def init_script(self, source):
        """`source` runs first in every document opened within the block."""
        added = self.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": source}) if source else None
        try:
            yield
        finally:
            if added:
                self.page.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": added["identifier"]})

    def tearDown(self):
        problems = self.page.console_problems()
        self.assertEqual(problems, [], "the browser's console had errors or warnings")


class CaptureModeTest(BrowserTest):
    def setUp(self):
        self.open("?capture")

    def test_frames_are_intro_captures(self):
        cases = [
            ("synthesizer, Escape at frame 200", dict(frames=400, escape_at=200)),
            ("synthesizer, 300 frames then Escape", dict(frames=300)),
            ("no synthesizer, Escape at frame 90", dict(synth=False, frames=500, escape_at=90)),
            ("the live page's rate, Escape at frame 150", dict(frames=600, escape_at=150, fps=VGA_REFRESH)),
            ("Escape waiting at the first frame", dict(frames=0)),
        ]
        for name, options in cases:
            with self.subTest(name):
                folder = capture(*capture_options(**options), "--raw", "{dir}/show.raw")
                with open(os.path.join(folder, "show.raw"), "rb") as f:
                    raw = f.read()
                expected = [hashlib.sha256(raw[i:i + 64000]).hexdigest() for i in range(0, len(raw), 64000)]
                shown = self.page.evaluate(js_call("frameHashes", page_options(**options)), timeout=120)
                self.assertEqual(len(shown["hashes"]), len(expected), "frame count")
                first_difference = next((i for i, (a, b) in enumerate(zip(shown["hashes"], expected)) if a != b), None)
                self.assertIsNone(first_difference, "frames differ from frame %s on" %
                                  (None if first_difference is None else first_difference + 1))

    def test_play_again_in_the_same_page_is_the_same_show(self):
        options = page_options(frames=700, escape_at=650)
        first = self.page.evaluate(js_call("frameHashes", options), timeout=120)
        again = self.page.evaluate(js_call("frameHashes", options), timeout=120)
        self.assertEqual(first, again)

    def test_the_screen_shows_the_png_of_the_same_frame(self):
        frame = 180
        folder = capture("--frames", str(frame), "--png", "{dir}/png")
        png_rgb = rgb_of(os.path.join(folder, "png", "frame-%06d.png" % frame))
        shown = self.page.evaluate(js_call("canvasFrame", {"frames": frame, "frame": frame}), timeout=120)
        self.assertEqual(base64.b64decode(shown["rgb"]), png_rgb, "the module's frame is not the PNG's")
        self.assertTrue(shown["canvasIsTheModulesPicture"], "the canvas does not hold what the module scaled")
        # The browser copies the canvas to the screen as it is: no second scaling.
        box = shown["box"]
        self.assertEqual((box["width"], box["height"]), (shown["width"], shown["height"]))
        self.assertLessEqual(abs(shown["width"] * 3 - shown["height"] * 4), 4, "not 4:3 to the pixel")
        screenshot = os.path.join(WORK, "capture-frame.png")
        self.page.screenshot(screenshot)
        on_screen = rgb_of(screenshot, crop=(box["width"], box["height"], box["left"], box["top"]))
        self.assertEqual(on_screen, base64.b64decode(shown["scaled"]), "the screen is not the module's picture")

    def test_sound_through_the_worklet_is_intro_captures_wav(self):
        # The built-in song plays only frequency-modulated voices; the remix
        # mixes both connections within each group of three channels (and the
        # late carriers of channels 6-8), which the page's OPL2 renders through
        # another kernel than the host's.
        remix = os.path.join(WORK, "connections.remix")
        with open(remix, "w") as f:
            f.write(CONNECTIONS_REMIX)
        cases = [("the built-in show", [], {}), ("a remix of every connection", ["--remix", remix],
                                                  {"remixLink": remix_link(CONNECTIONS_REMIX)})]
        seconds = 4
        for name, args, options in cases:
            with self.subTest(name):
                folder = capture(*args, "--seconds", "10", "--wav", "{dir}/show.wav", "--rate", str(CHIP_RATE_HZ))
                wav = os.path.join(folder, "show.wav")
                pcm = subprocess.run(["sox", wav, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-"],
                                     check=True, stdout=subprocess.PIPE).stdout
                played = self.page.evaluate(js_call("offlineSound", dict(options, seconds=seconds, frames=700)),
                                            timeout=120)
                rendered = base64.b64decode(played["pcm"])
                self.assertEqual(played["samples"], seconds * CHIP_RATE_HZ)
                self.assertGreater(max(rendered[1::2]), 0x10, "the rendered sound is silent")
                self.assertEqual(rendered, pcm[:len(rendered)])


class LiveTest(BrowserTest):
    """The live page as a visitor has it: helpers for its tests."""

    def screenshot(self, name):
        if OUTPUT:
            os.makedirs(OUTPUT, exist_ok=True)
            self.page.screenshot(os.path.join(OUTPUT, name))

    def lit_pixels(self):
        return self.page.evaluate("""(() => {
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let lit = 0;
            for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) lit++;
            return lit;
        })()""")

    def wait_for_the_cover(self, query=""):
        self.open(query)
        self.page.wait_until("document.getElementById('start').disabled === false", timeout=20)
        self.assertFalse(self.page.evaluate("window.intro.running"), "the show started before the click")

    def start_with_a_click(self, query=""):
        self.wait_for_the_cover(query)
        self.page.click(640, 400)
        self.page.wait_until("window.intro.running", timeout=10)

    def state(self):
        return self.page.evaluate("({...window.intro})")

    def texts_cut_off(self):
        """The page's visible texts that do not fit their boxes or the viewport."""
        return self.page.evaluate("""[...document.querySelectorAll('#help, #start, #again, .about, .problem, #status')]
            .filter((e) => e.offsetParent !== null && e.textContent.trim())
            .filter((e) => { const r = e.getBoundingClientRect();
                             return e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth ||
                                    r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight; })
            .map((e) => e.id || e.className)""")



class LivePageTest(LiveTest):
    def test_a_click_starts_the_show_with_sound_and_escape_ends_it(self):
        self.wait_for_the_cover()
        self.screenshot("cover.png")
        self.page.click(640, 400)
        self.page.wait_until("window.intro.running", timeout=10)
        self.assertEqual(self.page.evaluate("window.intro.sound"), "on")
        wall_start = time.monotonic()
        self.page.pump(4.0)
        state = self.state()
        wall_seconds = time.monotonic() - wall_start
        played_seconds = state["samplesPlayed"] / CHIP_RATE_HZ
        self.assertGreater(played_seconds, 1.0, "the audio device played less than a second in four")
        # The machine runs on the device's clock, a few frames ahead for its
        # queue and the device's latency; the frame drawn is the one heard.
        ahead = state["framesDrawn"] - state["framesShown"]
        self.assertTrue(0 <= ahead <= 16, "%d frames made ahead of the one shown" % ahead)
        self.assertLessEqual(abs(state["framesHeard"] - state["framesShown"]), 1, "picture and sound apart")
        self.assertEqual(state["silentSamples"], 0, "the sound had gaps")
        self.assertGreater(self.lit_pixels(), 1000, "the canvas shows nothing")
        print("\nlive: %d frames in %.2f s of wall-clock time (%.1f a second), %.2f s of sound played"
              % (state["framesDrawn"], wall_seconds, state["framesDrawn"] / wall_seconds, played_seconds),
              file=sys.stderr)
        self.screenshot("live-show.png")

        # Escape is answered on the screen (and so in the sound) within 0.2 s.
        self.page.evaluate("""(() => {
            window.escapeSeen = null;
            document.addEventListener('keydown', () => { window.escapeAt = performance.now(); }, { capture: true, once: true });
            const look = () => {
                if (window.intro.phaseShown === 2) window.escapeSeen = performance.now() - window.escapeAt;
                else requestAnimationFrame(look);
            };
            requestAnimationFrame(look);
        })()""")
        at_escape = self.page.evaluate("window.intro.framesDrawn")
        self.page.press_key("Escape")
        answered = self.page.wait_until("window.escapeSeen", timeout=5)
        print("live: Escape shown and heard after %.0f ms" % answered, file=sys.stderr)
        self.assertLess(answered, 200, "Escape took %.0f ms to show" % answered)
        self.page.wait_until("!document.getElementById('end-cover').hidden", timeout=30)
        self.assertEqual(self.page.evaluate("window.intro.phase"), 4)
        fly_away = self.page.evaluate("window.intro.framesDrawn") - at_escape
        self.assertGreater(fly_away, 50, "the fly-away was cut short")
        self.screenshot("live-end.png")

        self.page.evaluate("document.getElementById('again').click()")
        self.page.wait_until("window.intro.running && window.intro.framesDrawn > 20", timeout=10)
        self.assertEqual(self.page.evaluate("window.intro.sound"), "on")

    def test_f11_alt_enter_and_the_fullscreen_button_toggle_fullscreen(self):
        self.start_with_a_click("?no-synth")
        button = self.page.evaluate("""(() => {
            const b = document.getElementById('fullscreen').getBoundingClientRect();
            return [b.left + b.width / 2, b.top + b.height / 2];
        })()""")
        steps = [
            ("F11", lambda: self.page.press_key("F11"), True),
            ("Alt+Enter", lambda: self.page.press_key("Enter", ("Alt",)), False),
            ("the fullscreen button", lambda: self.page.click(*button), True),
            ("F11 again", lambda: self.page.press_key("F11"), False),
        ]
        for name, act, fullscreen in steps:
            with self.subTest(name):
                act()
                self.page.wait_until("!!document.fullscreenElement === %s" % ("true" if fullscreen else "false"),
                                     timeout=5)
        self.assertTrue(self.page.evaluate("window.intro.running"), "a fullscreen key reached the show as a key")
        self.assertEqual(self.page.evaluate("window.intro.phase"), 1, "going fullscreen ended the show")

    def test_in_a_hidden_tab_the_show_keeps_its_tempo_and_comes_back_on_time(self):
        for name, query in [("on the sound clock", ""), ("on the wall clock", "?no-synth")]:
            with self.subTest(name):
                self.start_with_a_click(query)
                self.page.pump(1.0)
                this_tab = self.page.send("Target.getTargetInfo")["targetInfo"]["targetId"]
                other_tab = self.page.send("Target.createTarget", {"url": "about:blank"})["targetId"]
                self.page.wait_until("document.visibilityState === 'hidden'", timeout=5)
                before, hidden_at = self.page.evaluate("window.intro.framesDrawn"), time.monotonic()
                time.sleep(2.0)
                self.page.send("Target.activateTarget", {"targetId": this_tab})
                self.page.send("Target.closeTarget", {"targetId": other_tab})
                self.page.wait_until("document.visibilityState === 'visible'", timeout=5)
                self.page.pump(0.3)
                # The machine runs off the page's thread: the show went on at
                # 70 frames a second, neither stopping nor racing to catch up,
                # and the picture is the one being heard again.
                state = self.state()
                rate = (state["framesDrawn"] - before) / (time.monotonic() - hidden_at)
                self.assertTrue(55 < rate < 80, "%.1f frames a second with the tab hidden" % rate)
                self.assertLessEqual(state["framesDrawn"] - state["framesShown"], 16)

    def test_without_sound_the_show_runs_silently_and_says_why(self):
        cases = [
            ("no Web Audio", "delete window.AudioContext; delete window.AudioWorkletNode;", "", "No sound"),
            ("a PC without the synthesizer", "", "?no-synth", "without the FM synthesizer"),
        ]
        for name, script, query, says in cases:
            with self.subTest(name):
                with self.init_script(script):
                    self.start_with_a_click(query)
                self.assertEqual(self.page.evaluate("window.intro.sound"), "off")
                self.assertIn(says, self.page.evaluate("document.getElementById('status').textContent"))
                self.page.wait_until("window.intro.framesDrawn > 70", timeout=20)
                self.assertGreater(self.lit_pixels(), 1000, "the canvas shows nothing")


class SoundStatesTest(LiveTest):
    """The page's one AudioContext through what browsers and systems do to it."""

    # Counts the page's AudioContexts and keeps the last as window.__ctx.
    COUNT_CONTEXTS = """(() => {
        const Original = window.AudioContext;
        window.audioContexts = 0;
        window.AudioContext = class extends Original {
            constructor(options) { super(options); window.audioContexts++; window.__ctx = this; }
        };
    })();"""

    def test_a_suspended_context_lets_the_show_go_on_silently_until_it_runs_again(self):
        with self.init_script(self.COUNT_CONTEXTS):
            self.start_with_a_click()
        self.page.pump(1.0)
        self.page.evaluate("__ctx.suspend()")
        self.page.wait_until("window.intro.sound === 'off'", timeout=2)
        before = self.state()
        self.page.pump(1.5)
        after = self.state()
        self.assertGreater(after["framesDrawn"] - before["framesDrawn"], 80, "the show froze with the sound")
        self.assertGreater(after["pictures"] - before["pictures"], 60, "the picture froze with the sound")
        self.assertIn("silently", self.page.evaluate("document.getElementById('status').textContent"))
        self.page.evaluate("__ctx.resume()")
        self.page.wait_until("window.intro.sound === 'on'", timeout=3)
        played = self.page.evaluate("window.intro.samplesPlayed")
        self.page.pump(1.0)
        self.assertGreater(self.page.evaluate("window.intro.samplesPlayed") - played, CHIP_RATE_HZ / 2,
                           "no sound after the context ran again")
        self.assertEqual(self.page.evaluate("document.getElementById('status').textContent"), "")
        state = self.state()
        self.assertLessEqual(abs(state["framesHeard"] - state["framesShown"]), 1, "picture and sound apart")
        self.assertEqual(self.page.evaluate("window.audioContexts"), 1)

    def test_escape_on_the_cover_starts_the_show_and_the_next_key_brings_the_sound(self):
        # Escape is no user activation (HTML: it never is), so the browser keeps
        # the sound off; the show starts all the same and says what to do.
        with self.init_script(self.COUNT_CONTEXTS):
            self.wait_for_the_cover()
        self.page.press_key("Escape")
        self.page.wait_until("window.intro.running && window.intro.framesDrawn > 20", timeout=5)
        self.assertEqual(self.page.evaluate("window.intro.phase"), 1, "Escape on the cover ended the show")
        self.assertIn("press a key", self.page.evaluate("document.getElementById('status').textContent"))
        self.page.press_key(" ")
        self.page.wait_until("__ctx.state === 'running' && window.intro.sound === 'on'", timeout=3)
        self.assertEqual(self.page.evaluate("window.intro.phase"), 1, "the key for the sound ended the show")
        self.page.press_key("Escape")
        self.page.wait_until("!document.getElementById('end-cover').hidden", timeout=30)
        self.page.press_key("Enter")
        self.page.wait_until("window.intro.running && window.intro.sound === 'on'", timeout=5)
        self.assertEqual(self.page.evaluate("window.audioContexts"), 1, "a second AudioContext")

    def test_a_busy_main_thread_and_a_slow_cpu_leave_no_silence(self):
        # 100 ms of a blocked main thread every second, for 20 s; then a CPU
        # 16 times slower. The sound is made and played off that thread.
        block = """window.busy = setInterval(() => {
            const until = performance.now() + 100;
            while (performance.now() < until) {}
        }, 1000);"""
        cases = [("100 ms pauses every second", block, None), ("CPU throttled 16x", "", 16)]
        for name, script, throttle in cases:
            with self.subTest(name):
                self.start_with_a_click()
                self.page.pump(0.5)
                if script:
                    self.page.evaluate(script)
                if throttle:
                    self.page.send("Emulation.setCPUThrottlingRate", {"rate": throttle})
                try:
                    before = self.state()
                    self.page.pump(20.0)
                    after = self.state()
                finally:
                    self.page.send("Emulation.setCPUThrottlingRate", {"rate": 1})
                    self.page.evaluate("clearInterval(window.busy)")
                silent = after["silentSamples"] - before["silentSamples"]
                played = (after["samplesPlayed"] - before["samplesPlayed"]) / CHIP_RATE_HZ
                print("\n%s: %.2f s of sound in 20 s, %d samples of silence" % (name, played, silent), file=sys.stderr)
                self.assertEqual(silent, 0, "%.3f s of silence" % (silent / CHIP_RATE_HZ))
                self.assertGreater(played, 19.5)
                self.assertEqual(after["phase"], 1)

    def test_with_sound_a_60_hz_display_gets_a_new_picture_every_frame(self):
        self.start_with_a_click()
        self.page.pump(1.0)
        steps = self.page.evaluate("""new Promise((resolve) => {
            const steps = [];
            let last = window.intro.framesShown;
            const end = performance.now() + 5000;
            const look = (now) => {
                const shown = window.intro.framesShown;
                steps.push(shown - last);
                last = shown;
                if (now < end) requestAnimationFrame(look);
                else resolve(steps);
            };
            requestAnimationFrame(look);
        })""", timeout=20)
        seconds = len(steps) / 60
        new = sum(1 for step in steps if step > 0)
        # 70.086 machine frames a second over 60 display frames: each display
        # frame moves on by one or two; more would be a lost display frame.
        print("\nsmooth: %d display frames, %d new pictures (%.1f a second), steps %s"
              % (len(steps), new, new / seconds, sorted(set(steps))), file=sys.stderr)
        self.assertGreaterEqual(new, len(steps) * 57 / 60, "new pictures on only %d of %d display frames"
                                % (new, len(steps)))
        self.assertLessEqual(max(steps), 2, "a display frame was skipped")


class VisitorTest(LiveTest):
    """Phones and tablets by touch, and the ways a page fails to load."""

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.page.emulate_desktop()

    def area_is_the_largest_4_3(self):
        box, stage, ratio = self.page.evaluate("""(() => {
            const b = document.getElementById('screen').getBoundingClientRect();
            const s = document.getElementById('stage').getBoundingClientRect();
            return [[b.left, b.top, b.width, b.height], [s.left, s.top, s.width, s.height], devicePixelRatio];
        })()""")
        width, height = stage[2] * ratio, stage[3] * ratio
        expected_width = min(width, height * 4 / 3)
        self.assertLessEqual(abs(box[2] * ratio - expected_width), 2, "not the widest 4:3 area: %s in %s" % (box, stage))
        self.assertLessEqual(abs(box[2] * 3 - box[3] * 4), 2, "not 4:3: %s" % box)

    def tap_centre(self):
        size = self.page.evaluate("[innerWidth, innerHeight]")
        self.page.tap(size[0] / 2, size[1] / 3)

    def test_touch_starts_ends_and_plays_again_on_phones_and_a_tablet(self):
        devices = [("phone-portrait", 390, 844), ("phone-landscape", 844, 390), ("tablet", 820, 1180),
                   ("small-phone", 360, 640)]
        for name, width, height in devices:
            with self.subTest(name):
                self.page.emulate_phone(width, height, 3 if name.startswith("phone") else 2)
                self.wait_for_the_cover()
                self.assertEqual(self.page.evaluate("document.getElementById('start').textContent"), "Tap to start")
                self.assertIn("Tap", self.page.evaluate("document.getElementById('help').textContent"))
                self.assertEqual(self.texts_cut_off(), [], "text cut off on the cover")
                if name == "phone-portrait":
                    self.screenshot("phone-cover.png")
                self.tap_centre()
                self.page.wait_until("window.intro.running && window.intro.framesShown > 30", timeout=10)
                self.assertEqual(self.page.evaluate("window.intro.sound"), "on", "a tap gave no sound")
                self.assertEqual(self.texts_cut_off(), [], "text cut off in the show")
                self.area_is_the_largest_4_3()
                if name.startswith("phone"):
                    self.screenshot("%s-show.png" % name)
                self.tap_centre()
                self.page.wait_until("window.intro.phase >= 2", timeout=2)
                self.page.wait_until("!document.getElementById('end-cover').hidden", timeout=30)
                self.assertEqual(self.texts_cut_off(), [], "text cut off on the end cover")
                if name.startswith("phone"):
                    self.screenshot("%s-end.png" % name)
                again = self.page.evaluate("""(() => { const b = document.getElementById('again').getBoundingClientRect();
                                                       return [b.left + b.width / 2, b.top + b.height / 2]; })()""")
                self.page.tap(*again)
                self.page.wait_until("window.intro.running && window.intro.framesShown > 5", timeout=10)
                state = self.state()
                self.assertLess(state["framesDrawn"], 100, "not the show from its start")
                self.assertEqual((state["phase"] in (0, 1), state["sound"]), (True, "on"))

    def test_every_failure_to_load_says_what_to_do(self):
        web = os.path.join(BUILD, "web")
        without_module = tempfile.mkdtemp(dir=WORK)
        for name in os.listdir(web):
            if name != "show.wasm":
                os.symlink(os.path.join(web, name), os.path.join(without_module, name))
        cases = [
            ("opened from the disk", "file://" + os.path.join(web, "index.html"), None, None, "web server"),
            ("a .wasm served as application/octet-stream", None, {".wasm": "application/octet-stream"}, None, None),
            ("no show.wasm on the server", without_module, None, None, "could not be downloaded"),
            ("no WebAssembly", None, None, "delete window.WebAssembly;", "no WebAssembly"),
            ("scripts blocked for the site", None, "blocked", None, "scripts did not run"),
        ]
        for name, where, types, script, says in cases:
            with self.subTest(name):
                server = None
                if where is None or not where.startswith("file:"):
                    if types == "blocked":
                        server = StaticServer(web, headers={"Content-Security-Policy": "script-src 'none'"})
                    else:
                        server = StaticServer(where or web, types=types)
                    where = server.url("index.html")
                try:
                    with self.init_script(script):
                        self.page.console.clear()
                        self.page.navigate(where)
                        # Scripts evaluated here run even where the page's own may not.
                        shown = self.page.wait_until("""!document.getElementById('start').disabled ||
                            [...document.querySelectorAll('.problem')].some((p) => getComputedStyle(p).visibility
                                === 'visible' && p.offsetParent !== null)""", timeout=5)
                    self.assertTrue(shown)
                    problem = self.page.evaluate("""[...document.querySelectorAll('.problem')]
                        .filter((p) => getComputedStyle(p).visibility === 'visible' && p.offsetParent !== null)
                        .map((p) => p.textContent).join(' ')""")
                    if says is None:
                        self.assertEqual(problem, "")
                        self.page.click(640, 400)
                        self.page.wait_until("window.intro.running && window.intro.framesShown > 10", timeout=10)
                    else:
                        self.assertIn(says, problem)
                        self.assertFalse(self.page.evaluate("""(() => { const s = document.getElementById('start');
                            return s.offsetParent !== null && getComputedStyle(s).visibility === 'visible'; })()"""),
                            "Loading... is still shown")
                        self.assertNotIn("./build.sh", problem, "developer advice for a visitor")
                        self.assertEqual(self.texts_cut_off(), [])
                        if name == "opened from the disk":
                            self.screenshot("opened-from-disk.png")
                        # The developer detail went to the console; that is its place.
                        self.page.console.clear()
                finally:
                    if server:
                        server.close()

    def test_noscript_and_the_links_a_visitor_can_follow(self):
        # JavaScript off: the cover says what to do, and every link is there.
        self.page.send("Emulation.setScriptExecutionDisabled", {"value": True})
        try:
            self.open("")
            root = self.page.send("DOM.getDocument")["root"]["nodeId"]
            line = self.page.send("DOM.querySelector", {"nodeId": root, "selector": "noscript p"})["nodeId"]
            self.assertTrue(line, "no line for a browser without JavaScript")
            # Laid out (a box) only where scripts do not run; "Loading" is not.
            self.assertTrue(self.page.send("DOM.getBoxModel", {"nodeId": line})["model"]["width"] > 0)
            shown = self.page.send("DOM.getOuterHTML", {"nodeId": line})["outerHTML"]
            start = self.page.send("DOM.querySelector", {"nodeId": root, "selector": "#start"})["nodeId"]
            with self.assertRaises(ChromiumError, msg="Loading... is shown without JavaScript"):
                self.page.send("DOM.getBoxModel", {"nodeId": start})
        finally:
            self.page.send("Emulation.setScriptExecutionDisabled", {"value": False})
        self.assertIn("needs JavaScript", shown)
        self.open("")
        links = self.page.evaluate("[...document.querySelectorAll('#start-cover .about a')].map((a) => a.getAttribute('href'))")
        for href in links:
            if href.startswith("https://"):
                continue  # the licence's text, at its home
            self.assertTrue(os.path.isfile(os.path.join(BUILD, "web", href)), "a link to %s, which is not there" % href)
        source = [h for h in links if h.endswith(".tar.gz")]
        self.assertTrue(source, "no link to the source: %s" % links)
        # The source: every file its list names, the licence among them, under one folder.
        with tarfile.open(os.path.join(BUILD, "web", source[0])) as archive:
            members = set(archive.getnames())
            top = source[0][:-len(".tar.gz")]
            listed = archive.extractfile(top + "/SOURCE-FILES").read().decode().split()
        self.assertEqual(members, {top + "/" + name for name in listed})
        for name in ("COPYING", "README.md", "web/intro.js", "web/module/show_module.cpp"):
            self.assertIn(name, listed)
        head = self.page.evaluate("""Object.fromEntries([...document.querySelectorAll('meta[property], meta[name]')]
            .map((m) => [m.getAttribute('property') || m.getAttribute('name'), m.content]))""")
        for key in ("description", "og:title", "og:description", "og:image", "twitter:card"):
            self.assertTrue(head.get(key), "no %s" % key)
        preview = os.path.join(BUILD, "web", os.path.basename(head["og:image"]))
        size = subprocess.run(["identify", "-format", "%wx%h", preview], check=True, stdout=subprocess.PIPE).stdout
        self.assertEqual(size, b"1200x900")


class RemixTest(LiveTest):
    """Remixes: the maker page, its share links on the show page, its DOS download."""

    DEFAULT_REMIX = "import('./remix_module.js').then((m) => m.RemixModule.create()).then((r) => r.defaultRemix)"

    def tearDown(self):
        try:
            super().tearDown()
        finally:
            self.page.emulate_desktop()

    def open_maker(self, fragment=""):
        self.page.console.clear()
        self.page.navigate(self.server.url("maker.html" + fragment))
        self.page.wait_until("window.maker && !!window.maker.remix", timeout=20)

    def fault(self, field):
        return self.page.evaluate("""(() => { const p = document.getElementById('%s-fault');
            return p.hidden ? null : p.firstChild.textContent; })()""" % field)

    def type_into(self, field, start, end, text):
        """Selects [start, end) of a field and types `text` over it, as a keyboard would."""
        self.page.evaluate("""(() => { const f = document.getElementById('%s'); f.focus();
            f.setSelectionRange(%d, %d); })()""" % (field, start, end))
        self.page.send("Input.insertText", {"text": text})

    def set_field(self, field, value):
        self.page.evaluate("""(() => { const f = document.getElementById(%s); f.value = %s;
            f.dispatchEvent(new Event('input')); })()""" % (json.dumps(field), json.dumps(value)))

    def checked(self):
        """Waits for the maker to read what was typed; its first fault or None."""
        self.page.pump(0.4)
        return self.page.evaluate("window.maker.remix.error || null")

    def block(self):
        return bytes(self.page.evaluate("Array.from(window.maker.remix.block)"))

    def button_centre(self, element):
        return self.page.evaluate("""(() => { const b = document.getElementById('%s').getBoundingClientRect();
            return [b.left + b.width / 2, b.top + b.height / 2]; })()""" % element)

    def test_faults_are_shown_at_their_line_and_column_as_one_types(self):
        self.open_maker()
        self.assertIsNone(self.checked(), "today's show is no remix the maker reads")
        self.assertEqual(self.page.evaluate("document.getElementById('title').value"), "Cinder")
        score = self.page.evaluate("document.getElementById('score').value")
        note = score.index("60 A-4 lead")
        note_line = score[:note].count("\n") + 1
        note_column = note - score.rfind("\n", 0, note)
        cases = [
            # field, what is typed where (start, end, text), the fault's field, words in it
            ("a character the font lacks", "message", (6, 6, "\U0001F600"), "message",
             ["line 1, column 7", "U+1F600", "not in the font"]),
            ("a word wider than the screen", "message", (0, 0, "x" * 21 + " "), "message",
             ["line 1, column 1", "21 characters"]),
            ("a note the score has not", "score", (note + 3, note + 6, "Q-4"), "score",
             ["line %d, column %d" % (note_line, note_column + 3)]),
            ("a title too long", "title", (0, 0, "t" * 41), "title", ["at most 40"]),
        ]
        originals = {f: self.page.evaluate("document.getElementById('%s').value" % f) for f in ("title", "message", "score")}
        for name, field, (start, end, text), shown_in, words in cases:
            with self.subTest(name):
                self.type_into(field, start, end, text)
                self.assertIsNotNone(self.checked(), "no fault found")
                shown = self.fault(shown_in)
                self.assertIsNotNone(shown, "no fault under the %s" % shown_in)
                for w in words:
                    self.assertIn(w, shown)
                self.assertTrue(self.page.evaluate("document.getElementById('play').disabled"))
                if shown_in == "score":
                    self.assertEqual(self.page.evaluate("document.querySelector('#gutter .fault').textContent"),
                                     str(note_line), "the gutter marks another line")
                    self.screenshot("maker-fault.png")
                self.set_field(field, originals[field])
                self.assertIsNone(self.checked())
                self.assertIsNone(self.fault(shown_in), "the fault stayed after it was mended")

    def make_a_remix(self, words):
        """Types a title and a message and changes a note; the remix file the maker reads."""
        self.open_maker()
        self.set_field("title", "")
        self.type_into("title", 0, 0, "Test remix, caf\u00e9")
        self.set_field("message", "")
        self.type_into("message", 0, 0, words)
        score = self.page.evaluate("document.getElementById('score').value")
        note = score.index("60 A-4 lead")
        self.type_into("score", note + 3, note + 6, "B-4")
        self.assertIsNone(self.checked())
        return self.page.evaluate("window.maker.text")

    def test_a_remix_plays_in_the_maker_and_its_link_on_the_show_page(self):
        remix = self.make_a_remix("hello from the remix\nmaker of the flame intro")
        self.assertIn("|hello from the remix\n|maker of the flame intro\nsong\n", remix)
        self.screenshot("maker-desktop.png")
        block = self.block()
        # Play: the exact show of the block, with sound; Escape ends it.
        self.page.click(*self.button_centre("play"))
        self.page.wait_until("window.maker.running && window.maker.framesShown > 60", timeout=10)
        self.assertEqual(self.page.evaluate("window.maker.sound"), "on")
        self.assertGreater(self.lit_pixels(), 1000, "the preview shows nothing")
        self.screenshot("maker-playing.png")
        self.page.press_key("Escape")
        self.page.wait_until("!window.maker.running", timeout=30)
        self.page.click(*self.button_centre("share"))
        link = self.page.wait_until("document.getElementById('link').value", timeout=5)
        self.assertTrue(link.startswith(self.server.url("index.html#remix=")), link)
        self.assertTrue(self.page.evaluate("document.getElementById('link-warning').hidden"))
        # A link too long for some chat apps says so: a score with much to say.
        score = self.page.evaluate("document.getElementById('score').value")
        noise = "".join("# %s\n" % os.urandom(60).hex() for _ in range(120))
        self.set_field("score", score + noise)
        self.assertIsNone(self.checked())
        long_link = self.page.evaluate("window.maker.share()")
        warning = self.page.evaluate("document.getElementById('link-warning').textContent")
        self.assertGreater(len(long_link), 8000)
        self.assertEqual(warning, "This link is %s characters long: some chat apps and mail programs cut links over "
                         "8 000; the ZIP always works." % format(len(long_link), ",").replace(",", " "))
        self.set_field("score", score)
        self.assertIsNone(self.checked())
        options = {"frames": 300, "escapeAt": 250}
        in_maker = self.page.evaluate(js_call("frameHashes", dict(options, content=list(block))), timeout=120)

        # The link on the show page: its line, its block, and the same frames.
        self.page.navigate(link)
        self.page.wait_until("document.getElementById('start').disabled === false", timeout=20)
        line = self.page.evaluate("document.getElementById('remix').textContent")
        self.assertEqual(line, "A remix: \u201cTest remix, caf\u00e9\u201d \u00b7 make your own")
        make = self.page.evaluate("document.querySelector('#remix a').getAttribute('href')")
        self.assertEqual(make, "maker.html" + link[link.index("#"):])
        self.assertEqual(bytes(self.page.evaluate("Array.from(window.intro.remix.block)")), block)
        self.page.click(640, 400)
        self.page.wait_until("window.intro.running && window.intro.framesShown > 30", timeout=10)
        # The maker opened from it starts from this remix.
        self.open_maker(make[len("maker.html"):])
        self.assertEqual(self.page.evaluate("window.maker.text"), remix)
        self.open("?capture")
        on_show_page = self.page.evaluate(js_call("frameHashes", dict(options, remixLink=link)), timeout=120)
        self.assertEqual(on_show_page, in_maker, "the link plays other frames than the maker")
        builtin = self.page.evaluate(js_call("frameHashes", options), timeout=120)
        self.assertNotEqual(builtin["hashes"], in_maker["hashes"], "the remix is the built-in show")

        # The native capture of the same remix: the same frames.
        remix_file = os.path.join(WORK, "test.remix")
        with open(remix_file, "w", encoding="utf-8") as f:
            f.write(remix)
        help_text = subprocess.run([os.path.join(BUILD, "programs", "intro-capture", "intro-capture"), "--help"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
        with self.subTest("intro-capture --remix"):
            if b"--remix" not in help_text:
                self.skipTest("intro-capture has no --remix here")
            native = frame_hashes_of_capture(["--remix", remix_file, "--frames", "300", "--escape-at", "250"])
            self.assertEqual(native, in_maker["hashes"], "intro-capture --remix gives other frames")

    def test_a_bad_link_gets_one_line_and_the_built_in_show(self):
        self.open("")
        good = self.page.evaluate(self.DEFAULT_REMIX)
        link = remix_link(good)
        bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
        cases = [
            ("cut short", link[:len(link) // 2] + "A", "damaged"),
            ("a character no link has", link[:40] + "*" + link[41:], "damaged"),
            ("corrupted", link[:60] + ("B" if link[60] != "B" else "C") + link[61:], "damaged"),
            ("longer than a link may be", "index.html#remix=" + "A" * (96 * 1024 + 4), "at most 98304"),
            ("unpacking to more than a remix may be",
             "index.html#remix=" + base64.urlsafe_b64encode(bomb.compress(b" " * (1 << 20)) + bomb.flush()).decode().rstrip("="),
             "more than 65536 bytes"),
            ("a character the font lacks", remix_link(good.replace("title Cinder", "title Cinder \u2603")),
             "line 2, column 14"),
            ("a score error", remix_link(good.replace('song "Cinder"', 'song "Cinder" x')), "line"),
            ("a later version of the format", remix_link(good.replace("remix 1", "remix 7", 1)), "version 7"),
            ("no remix at all", remix_link("<script>alert(1)</script>"), "starts with the line"),
        ]
        for name, address, says in cases:
            with self.subTest(name):
                self.page.console.clear()
                self.page.navigate(self.server.url(address))
                self.page.wait_until("document.getElementById('start').disabled === false", timeout=20)
                lines = self.page.evaluate("""[...document.querySelectorAll('#start-cover p')]
                    .filter((p) => p.offsetParent !== null && p.id !== 'blocked').map((p) => [p.id, p.className, p.textContent])""")
                remix_lines = [l for l in lines if l[0] == "remix"]
                self.assertEqual(len(remix_lines), 1, lines)
                self.assertEqual(remix_lines[0][1], "problem")
                self.assertTrue(remix_lines[0][2].startswith("This remix link cannot be played: "), remix_lines[0][2])
                self.assertIn(says, remix_lines[0][2])
                self.assertEqual(len(lines), 2, "more than one line changed on the cover: %s" % lines)
                self.assertIsNone(self.page.evaluate("window.intro.remix"))
                self.assertEqual(self.texts_cut_off(), [])
                if name == "a score error":
                    self.screenshot("remix-link-refused.png")
                self.page.click(640, 400)
                self.page.wait_until("window.intro.running && window.intro.framesShown > 10", timeout=10)
                self.page.console.clear()  # the detail of a damaged stream may go to the console

    def test_the_maker_opened_from_the_disk_says_what_to_do(self):
        self.page.navigate("file://" + os.path.join(BUILD, "web", "maker.html"))
        self.assertIn("has to come from a web server", self.page.evaluate("document.getElementById('stage-hint').textContent"))
        self.page.console.clear()  # the module's refusal to load goes there

    def test_on_a_phone_the_maker_fits_and_plays_by_touch(self):
        self.page.emulate_phone(360, 740, 3)
        self.open_maker()
        overflow = self.page.evaluate("document.documentElement.scrollWidth - innerWidth")
        self.assertLessEqual(overflow, 0, "the maker is wider than a 360 px phone")
        self.screenshot("maker-phone.png")
        self.page.tap(*self.button_centre("play"))
        self.page.wait_until("window.maker.running && window.maker.framesShown > 30", timeout=10)
        self.assertEqual(self.page.evaluate("window.maker.sound"), "on", "a tap gave no sound")
        stage = self.button_centre("stage")
        self.page.tap(*stage)
        self.page.wait_until("!window.maker.running", timeout=30)

    def test_download_for_dos_gives_the_program_with_the_remix(self):
        template = os.path.join(BUILD, "web", "dos-remix")
        if not os.path.isdir(template):
            self.skipTest("a page built without the DOS program (INTRO_BUILD_DOS=OFF) has no DOS download")
        word = "#" * 20
        remix = self.make_a_remix(" ".join([word] * 40))
        block = self.block()
        folder = tempfile.mkdtemp(dir=WORK)
        self.page.send("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        self.page.click(*self.button_centre("download"))
        deadline = time.monotonic() + 20
        while not [n for n in os.listdir(folder) if n.endswith(".ZIP")] and time.monotonic() < deadline:
            self.page.pump(0.2)
        names = os.listdir(folder)
        self.assertEqual(names, ["TESTREMI.ZIP"])
        with zipfile.ZipFile(os.path.join(folder, names[0])) as archive:
            self.assertIsNone(archive.testzip())
            files = {info.filename: archive.read(info) for info in archive.infolist()}
            self.assertTrue(all(info.create_system == 0 for info in archive.infolist()), "not MS-DOS entries")
        self.assertEqual(sorted(files), sorted(os.listdir(template)))
        program = [n for n in files if n.endswith(".COM")][0]
        with open(os.path.join(template, program), "rb") as f:
            original = f.read()
        at = original.index(b"FLAMEMIX")
        capacity = int.from_bytes(original[at + 10:at + 12], "little")
        written = files[program]
        self.assertEqual(len(written), len(original))
        self.assertEqual(written[:at] + written[at + 18 + capacity:], original[:at] + original[at + 18 + capacity:],
                         "the program changed outside its block")
        in_use = int.from_bytes(block[12:14], "little")
        self.assertEqual(written[at + 12:at + 18 + in_use], block[12:18 + in_use], "not the maker's block")
        self.assertEqual(written[at + 18 + in_use:at + 18 + capacity], bytes(capacity - in_use))
        # The title where the template has its slot, and FILE_ID.DIZ's first line.
        title = "Test remix, caf\u00e9".encode("cp437")
        for name in ("FILE_ID.DIZ", "README.TXT", "DOSBOX.CNF", "COPYING"):
            with open(os.path.join(template, name), "rb") as f:
                text = f.read()
            if name == "FILE_ID.DIZ" and b"@TITLE@" not in text:
                text = b"@TITLE@" + text[text.index(b"\r\n"):]
            self.assertEqual(files[name], text.replace(b"@TITLE@", title), name)
        self.assertEqual(files["FILE_ID.DIZ"].split(b"\r\n")[0], title)
        with self.subTest("amdtool remix makes the same files"):
            amdtool = os.path.join(BUILD, "programs", "amdtool", "amdtool")
            if b"remix" not in subprocess.run([amdtool, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout:
                self.skipTest("amdtool has no remix here")
            native_zip = os.path.join(WORK, "native.zip")
            subprocess.run([amdtool, "remix", "-", "-o", native_zip], input=remix.encode(), check=True,
                           stdout=subprocess.DEVNULL)
            with zipfile.ZipFile(native_zip) as archive:
                native = {info.filename: archive.read(info) for info in archive.infolist()}
            self.assertEqual(native, files)

        # The program in DOSBox: the remix's words on the beat, its song.
        dos = os.path.join(REPO, "tests", "dos")
        if not all(shutil.which(tool) for tool in ("dosbox", "Xvfb", "xdotool", "sox")):
            self.skipTest("no DOSBox, Xvfb, xdotool or sox here")
        run = os.path.join(WORK, "dosbox")
        drive = tempfile.mkdtemp(dir=WORK)
        for name, data in files.items():
            with open(os.path.join(drive, name), "wb") as f:
                f.write(data)
        shots = "3,3.6,4.2,4.8,5.4,6"
        # With the ZIP's own DOSBox settings, as its README says.
        result = subprocess.run([os.path.join(dos, "run_dosbox.sh"), "-o", run, "-O", "opl2", "-a", "-C",
                                 os.path.join(drive, "DOSBOX.CNF"), "-T", "45", "-s", shots, "-e", "7",
                                 "-r", os.path.splitext(program)[0], os.path.join(drive, program)],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace")[-2000:])
        pngs = [os.path.join(run, "shot_%s.png" % t) for t in shots.split(",")]
        check = [sys.executable, os.path.join(dos, "check_intro.py")]
        # A word of twenty characters spans the screen: today's words do not.
        words = subprocess.run(check + ["wide-words"] + pngs, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(words.returncode, 0, words.stdout.decode())
        if OUTPUT:
            # The picture to look at: the freshest word, the most pixels above 24.
            def word_pixels(png):
                counts = subprocess.run(check + ["stats", png], check=True, stdout=subprocess.PIPE).stdout
                return sum(n for index, n in ast.literal_eval(counts.decode()) if index > 24)
            shutil.copy(max(pngs, key=word_pixels), os.path.join(OUTPUT, "dosbox-remix.png"))
        module = os.path.join(WORK, "remix.amd")
        title_bytes = block[18]
        message_bytes = int.from_bytes(block[19 + title_bytes:21 + title_bytes], "little")
        module_at = 21 + title_bytes + message_bytes
        module_bytes = int.from_bytes(block[module_at:module_at + 2], "little")
        with open(module, "wb") as f:
            f.write(block[module_at + 2:module_at + 2 + module_bytes])
        trace = os.path.join(WORK, "remix_trace.txt")
        with open(trace, "w") as f:
            subprocess.run([os.path.join(BUILD, "programs", "amdtool", "amdtool"), "trace", module, "--ticks", "600"],
                           check=True, stdout=f)
        audio = subprocess.run(check + ["audio", os.path.join(run, "audio.raw"), "--trace", trace, "--seconds", "2:7"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(audio.returncode, 0, audio.stdout.decode())
        with self.subTest("intro-capture --remix plays the same song"):
            capture_program = os.path.join(BUILD, "programs", "intro-capture", "intro-capture")
            if b"--remix" not in subprocess.run([capture_program, "--help"], stdout=subprocess.PIPE,
                                                stderr=subprocess.STDOUT).stdout:
                self.skipTest("intro-capture has no --remix here")
            remix_file = os.path.join(WORK, "download.remix")
            with open(remix_file, "w", encoding="utf-8") as f:
                f.write(remix)
            folder = capture("--remix", remix_file, "--frames", "560", "--wav", "{dir}/remix.wav", "--rate", "44100")
            pcm = os.path.join(folder, "remix.pcm")
            subprocess.run(["sox", os.path.join(folder, "remix.wav"), "-t", "raw", "-e", "signed", "-b", "16", "-L",
                            "-c", "2", pcm], check=True)
            native = subprocess.run(check + ["audio", pcm, "--trace", trace, "--seconds", "2:7"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(native.returncode, 0, native.stdout.decode())


def main():
    global BUILD, OUTPUT, WORK
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--build", required=True)
    parser.add_argument("--output")
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build)
    OUTPUT = args.output and os.path.abspath(args.output)
    reason = missing_requirements()
    if reason:
        print("skipped: " + reason)
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="page-test-") as WORK:
        result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
