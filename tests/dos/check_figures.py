#!/usr/bin/env python3
"""Holds the speed figures the texts give against what SPEED.COM measures.

usage: check_figures.py --speed CYCLES[/U]=SPEED.TXT... --text NAME=FILE...
                        [--refresh LABEL=SPEED.TXT]...

Each --speed is a SPEED.COM run at cycles=fixed CYCLES (with /U: unpaced).
The texts are split into sentences; a sentence that names one speed (3000 or
25000 cycles, "3 000" also) is held against the runs at that speed, within
10 %:
  "N frames a second"       the main phase's rate (the unpaced run's when
                            the sentence says /U or unpaced);
  "one per VGA refresh" (or retrace)  the paced rate is the refresh's,
                            70.086 a second, within 2 % (75 is not it);
  "fly-away of A to B s"    the shortest and the longest fly-away: the
                            motion's 86 and 281 frames at the run's
                            fly-away rate; a single figure fails, the
                            length depending on when Escape came.
A sentence that gives frames a second without naming a speed fails (the
figure is pinned to nothing), as does one that names two speeds. Only the
DOS section of a Markdown file counts ("## DOS" up to the next "## ");
its table rows for 3000 and 25000 cycles are held too: the columns headed
"paced fps" and "unpaced (/U) fps". Each --refresh run (a fast machine,
paced: without a synthesizer, say) must show one frame per VGA refresh.
Exit status 0 when every check passes.
"""
import math
import re
import sys

from check_intro import Checks  # beside this script

PIT_HZ = 1193182
REFRESH_HZ = 25175000 / (800 * 449)
TOLERANCE = 0.10
REFRESH_TOLERANCE = 0.02
SPEEDS = {3000, 25000}


def flyaway_frames(main_frames):
    """Frames of the fly-away after `main_frames` frames of the main phase
    (the camera's path, as render3d/motion.cpp moves it)."""
    if main_frames == 0:
        x, z = -50.0, -400.0
    else:
        phase = 0.05 * main_frames
        x, z = 100 * math.sin(phase * 0.5), 400 * math.sin(phase) - 800
    frames = 0
    while z < 200:
        frames += 1
        if x < 0:
            x += 1
        else:
            x, z = 0.0, z + 7
    return frames


FLYAWAY_FRAMES = [flyaway_frames(k) for k in range(0, 2000)]
SHORTEST, LONGEST = min(FLYAWAY_FRAMES), max(FLYAWAY_FRAMES)


def read_speed(path):
    values = {}
    for line in open(path, encoding='latin-1'):
        parts = line.split()
        if len(parts) == 2:
            values[parts[0]] = int(parts[1])
    main = values['escape_frames'] * PIT_HZ / values['escape_pit_clocks']
    fly_frames = values['frames'] - values['escape_frames']
    fly_clocks = values['pit_clocks'] - values['escape_pit_clocks']
    return {'main': main, 'flyaway': fly_frames * PIT_HZ / fly_clocks}


def number(text):
    return float(text.replace(' ', '').replace(',', '.'))


def dos_section(text):
    start = text.find('\n## DOS')
    if start < 0:
        return ''
    end = text.find('\n## ', start + 1)
    return text[start:end if end > 0 else len(text)]


def sentences(text):
    # Lines joined, paragraphs and table rows kept apart; a sentence ends at
    # ". " before a capital, or at a semicolon.
    blocks = re.split(r'\n\s*\n|\n(?=\|)|(?<=\|)\n', text)
    for block in blocks:
        if block.lstrip().startswith('|'):
            continue  # tables are read on their own
        flat = re.sub(r'\s+', ' ', block.replace('#', ' '))
        for sentence in re.split(r'(?<=\.)\s+(?=[A-Z`(])|;', flat):
            if sentence.strip():
                yield sentence.strip()


def speeds_named(sentence):
    """The machine speeds a sentence about cycles names."""
    if 'cycles' not in sentence:
        return set()
    return {int(m.group(1).replace(' ', '')) for m in re.finditer(r'(?<![\d.])(\d{1,2} ?\d{3})(?![\d.])', sentence)
            if int(m.group(1).replace(' ', '')) in SPEEDS | {7800, 50000}}


def near(found, wanted, tolerance=TOLERANCE):
    return abs(found / wanted - 1) <= tolerance


def check_text(name, text, runs, checks):
    for sentence in sentences(text):
        rates = re.findall(r'(\d+(?:\.\d+)?) frames a second', sentence)
        flyaway = re.search(r'fly-away of (?:about )?(\d+(?:\.\d+)?)(?: to (\d+(?:\.\d+)?))? s\b', sentence)
        refresh = re.search(r'one (?:frame )?per VGA (?:refresh|retrace)', sentence)
        if not (rates or flyaway or refresh):
            continue
        speeds = speeds_named(sentence) & SPEEDS
        others = speeds_named(sentence) - SPEEDS
        if not speeds and others:
            continue  # a speed the test does not run
        if len(speeds) != 1:
            if rates or flyaway:
                checks.check(f"{name}: a figure pinned to one speed", False,
                             f"{'no' if not speeds else 'two'} speeds in: {sentence!r}")
            continue
        cycles = speeds.pop()
        unpaced = bool(re.search(r'/U\b|unpaced', sentence))
        run = runs.get((cycles, unpaced)) or runs.get((cycles, False))
        if run is None:
            checks.check(f"{name}: a run at {cycles} cycles to hold the figures against", False, sentence)
            continue
        for rate in rates:
            measured = run['main']
            checks.check(f"{name}: {rate} frames a second at {cycles} cycles{' unpaced' if unpaced else ''}",
                         near(number(rate), measured), f"measured {measured:.1f}; in: {sentence!r}")
        if refresh and not unpaced:
            checks.check(f"{name}: one frame per VGA refresh at {cycles} cycles",
                         near(run['main'], REFRESH_HZ, REFRESH_TOLERANCE),
                         f"measured {run['main']:.1f} against {REFRESH_HZ:.2f}; in: {sentence!r}")
        if flyaway and flyaway.group(2) is None:
            checks.check(f"{name}: the fly-away's length at {cycles} cycles as the shortest and the longest",
                         False, f"one figure, {flyaway.group(1)} s, in: {sentence!r}")
        elif flyaway:
            shortest = SHORTEST / run['flyaway']
            longest = LONGEST / run['flyaway']
            checks.check(f"{name}: a fly-away of {flyaway.group(1)} to {flyaway.group(2)} s at {cycles} cycles",
                         near(number(flyaway.group(1)), shortest) and near(number(flyaway.group(2)), longest),
                         f"{SHORTEST} to {LONGEST} frames at {run['flyaway']:.1f} a second: "
                         f"{shortest:.1f} to {longest:.1f} s")


def check_table(name, text, runs, checks):
    header = None
    for line in text.splitlines():
        if not line.startswith('|'):
            header = None
            continue
        cells = [c.strip().strip('*') for c in line.strip().strip('|').split('|')]
        if header is None:
            header = cells
            continue
        if set(line) <= set('|-: '):
            continue
        row = dict(zip(header, cells))
        try:
            cycles = int(row.get('cycles=fixed', '').replace(' ', ''))
        except ValueError:
            continue
        if cycles not in SPEEDS:
            continue
        for column, unpaced in (('paced fps', False), ('unpaced (/U) fps', True)):
            if column not in row:
                continue
            value = re.match(r'\d+(?:\.\d+)?', row[column])
            run = runs.get((cycles, unpaced))
            if value and run:
                checks.check(f"{name}: table, {column} at {cycles} cycles: {value.group(0)}",
                             near(float(value.group(0)), run['main']), f"measured {run['main']:.1f}")


def main(argv):
    runs = {}
    texts = []
    refresh_runs = []
    args = iter(argv[1:])
    for flag in args:
        value = next(args, None)
        if value is None or '=' not in value:
            print(__doc__)
            return 2
        key, path = value.split('=', 1)
        if flag == '--speed':
            cycles, _, mode = key.partition('/')
            runs[(int(cycles), mode.upper() == 'U')] = read_speed(path)
        elif flag == '--text':
            texts.append((key, path))
        elif flag == '--refresh':
            refresh_runs.append((key, read_speed(path)))
        else:
            print(__doc__)
            return 2
    checks = Checks()
    for (cycles, unpaced), run in sorted(runs.items()):
        print(f"measured at {cycles} cycles{' /U' if unpaced else ''}: {run['main']:.1f} frames a second, "
              f"fly-away {run['flyaway']:.1f} a second ({SHORTEST / run['flyaway']:.1f} to "
              f"{LONGEST / run['flyaway']:.1f} s)")
    if (3000, True) in runs and (3000, False) in runs:
        paced, unpaced = runs[(3000, False)]['main'], runs[(3000, True)]['main']
        checks.check("a slow machine loses nothing: paced and unpaced alike at 3000 cycles (within 1 %)",
                     abs(paced / unpaced - 1) <= 0.01, f"{paced:.2f} and {unpaced:.2f} frames a second")
    for label, run in refresh_runs:
        checks.check(f"{label}: one frame per VGA refresh", near(run['main'], REFRESH_HZ, REFRESH_TOLERANCE),
                     f"{run['main']:.1f} frames a second")
    for name, path in texts:
        text = open(path, encoding='utf-8', errors='replace').read()
        if path.endswith('.md'):
            text = dos_section(text) if name != 'README.md' else text
        check_text(name, text, runs, checks)
        check_table(name, text, runs, checks)
    return 1 if checks.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
