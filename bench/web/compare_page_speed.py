#!/usr/bin/python3
"""The show in machine time in two or more built pages, measured in the same run:
frames a second of the whole show with the synthesizer and without it, and the
OPL2's share (the time with less the time without), each page's against the first's.

usage: compare_page_speed.py [-r ROUNDS] WEB_FOLDER WEB_FOLDER...

Each WEB_FOLDER is a built page (build/web, or a copy of one kept from before a
change). The pages take turns, a new headless Chromium each, ROUNDS times, two
runs of each kind a turn after a warm-up; the figures are medians.
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "harness"))
import chromium_session as cs  # noqa: E402
import show_page  # noqa: E402

MAIN_FRAMES = 4200
RUNS_PER_TURN = 2
RUN = "(async () => {" + show_page.MACHINE_TIME_RUNNER + """
  run(true);  // compiled and warm
  run(false);
  const runs = [];
  for (let i = 0; i < %(runs)d; i++) runs.push({ synth: run(true), plain: run(false) });
  return runs;
})()"""


def say(message):
    print("compare_page_speed: " + message, file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-r", "--rounds", type=int, default=5, help="turns of every page (default 5)")
    parser.add_argument("folders", nargs="+", metavar="WEB_FOLDER", help="built pages; the first is the reference")
    args = parser.parse_args()
    for folder in args.folders:
        if not os.path.isfile(os.path.join(folder, "show.wasm")):
            sys.exit("compare_page_speed: %s has no show.wasm: give a built page's folder (cmake --build BUILD "
                     "--target web makes BUILD/web)" % folder)
    times = {folder: {"synth": [], "plain": []} for folder in args.folders}
    frames = 0
    for turn in range(args.rounds):
        for folder in args.folders:
            say("round %d of %d: %s" % (turn + 1, args.rounds, folder))
            with cs.StaticServer(folder) as server, cs.Chromium() as browser:
                browser.page.navigate(server.url("index.html?capture"))
                runs = browser.page.evaluate(RUN % {"main_frames": MAIN_FRAMES, "runs": RUNS_PER_TURN}, timeout=600)
            for run in runs:
                times[folder]["synth"].append(run["synth"]["ms"])
                times[folder]["plain"].append(run["plain"]["ms"])
                frames = run["synth"]["frames"]
    medians = {f: (statistics.median(t["synth"]), statistics.median(t["plain"])) for f, t in times.items()}
    reference = args.folders[0]
    ref_synth, ref_plain = medians[reference]
    for folder in args.folders:
        synth, plain = medians[folder]
        print("%s: %.0f frames/s with the synthesizer, %.0f without; the OPL2 %.1f ms of the show's %d frames"
              % (folder, frames / synth * 1000, frames / plain * 1000, synth - plain, frames))
        if folder != reference:
            print("  against %s: speed %.3f, without the synthesizer %.3f, the OPL2's time %.3f"
                  % (reference, ref_synth / synth, ref_plain / plain, (synth - plain) / (ref_synth - ref_plain)))


if __name__ == "__main__":
    main()
