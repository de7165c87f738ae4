#!/usr/bin/python3
"""The web page in Debian's headless Firefox ESR, driven over WebDriver BiDi.

    firefox_test.py --build BUILD [--output DIR] [unittest options]

The live page is started with a click (Firefox's own autoplay rules: the
click is the gesture), plays with sound, keeps 70 frames a second, ends with
Escape and leaves a clean console; the maker's share link plays there. Where no sound server answers, a private
PulseAudio with a null sink is started for the test. Exit 77 (skipped) where
Firefox or the websocket module is missing.
"""

import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "harness"))

from chromium_session import StaticServer  # noqa: E402
from firefox_session import Firefox, NullSink, missing_requirements  # noqa: E402

BUILD = None
OUTPUT = None
CHIP_RATE_HZ = 49716


class FirefoxPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(os.path.join(BUILD, "web"))
        cls.sink = NullSink()
        try:
            cls.browser = Firefox(window_size=(1280, 960), env=cls.sink.env)
        except BaseException:
            cls.sink.close()
            cls.server.close()
            raise
        cls.page = cls.browser.page

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.sink.close()
        cls.server.close()

    def tearDown(self):
        self.assertEqual(self.page.console_problems(), [], "the console had errors or warnings")

    def test_a_click_starts_the_show_with_sound_and_escape_ends_it(self):
        page = self.page
        page.navigate(self.server.url("index.html"))
        page.wait_until("document.getElementById('start').disabled === false", timeout=20)
        self.assertFalse(page.evaluate("window.intro.running"), "the show started before the click")
        page.click(640, 400)
        page.wait_until("window.intro.running", timeout=10)
        page.wait_until("window.intro.sound === 'on'", timeout=5)
        page.pump(1.0)
        before, start = page.evaluate("({...window.intro})"), time.monotonic()
        page.pump(3.0)
        after, seconds = page.evaluate("({...window.intro})"), time.monotonic() - start
        frames = (after["framesDrawn"] - before["framesDrawn"]) / seconds
        played = (after["samplesPlayed"] - before["samplesPlayed"]) / CHIP_RATE_HZ / seconds
        print("\nfirefox: %.1f frames a second, %.2f s of sound a second, %d new pictures a second"
              % (frames, played, (after["pictures"] - before["pictures"]) / seconds), file=sys.stderr)
        self.assertTrue(65 < frames < 75, "%.1f frames a second" % frames)
        self.assertGreater(played, 0.9, "the sound did not play")
        self.assertEqual(after["silentSamples"], before["silentSamples"], "the sound had gaps")
        self.assertGreater(after["pictures"] - before["pictures"], 3 * 40, "the picture hardly moved")
        self.assertLessEqual(abs(after["framesHeard"] - after["framesShown"]), 1, "picture and sound apart")
        if OUTPUT:
            os.makedirs(OUTPUT, exist_ok=True)
            page.screenshot(os.path.join(OUTPUT, "firefox-show.png"))
        page.press_key("Escape")
        page.wait_until("window.intro.phase >= 2", timeout=2)
        page.wait_until("!document.getElementById('end-cover').hidden", timeout=30)
        self.assertEqual(page.evaluate("window.intro.phase"), 4)

    def test_the_maker_makes_a_link_the_show_page_plays(self):
        page = self.page
        page.navigate(self.server.url("maker.html"))
        page.wait_until("window.maker && !!window.maker.remix", timeout=20)
        self.assertIsNone(page.evaluate("window.maker.remix.error || null"))
        page.evaluate("""(() => { const t = document.getElementById('title'); t.value = 'Firefox remix';
            t.dispatchEvent(new Event('input')); })()""")
        link = page.evaluate("window.maker.share()", timeout=20)
        page.navigate(link)
        page.wait_until("document.getElementById('start').disabled === false", timeout=20)
        self.assertIn("\u201cFirefox remix\u201d", page.evaluate("document.getElementById('remix').textContent"))
        page.click(640, 400)
        page.wait_until("window.intro.running && window.intro.framesShown > 30", timeout=10)


def main():
    global BUILD, OUTPUT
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
    result = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
