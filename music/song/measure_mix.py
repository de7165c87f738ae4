#!/usr/bin/python3
"""Measures the song as a mix, from the register log of the show.

    music/song/measure_mix.py [--build DIR] [--keep DIR]

intro-capture plays the show and writes its OPL2 register log (--opl-log) and
its sound (--wav). The log is split by channel group (the lead, the snare, the
bass, ...); amdtool opl-render plays each part through our OPL2 at the chip's
rate. From these renders the script prints, as Markdown tables:

- each group's K-weighted share (ITU-R BS.1770) of the loop and of every
  section, and its level in its own band against the rest of the mix there;
- the snare's and the hats' energy above 8 and 16 kHz;
- the clicks of re-keyed voices that were still sounding, in the first 90 s;
- the loudness of every section (BS.1770 gated, LUFS);
- RMS, peak and DC of the capture of the song once through (what the capture
  test checks) and of the loop alone.

Needs Debian's python3-numpy and python3-scipy (run it with /usr/bin/python3)
and a build of the repository (./build.sh or cmake --build build).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

try:
    import numpy as np
    from scipy import signal
except ImportError as missing:
    sys.exit(f"measure_mix.py: {missing.name} is missing: apt-get install python3-numpy python3-scipy, "
             "and run the script with /usr/bin/python3")

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCORE = os.path.join(REPO, "music", "song", "intro_song.score")

CHIP_RATE = 3579545 / 72          # the OPL2's own sample rate, about 49 715.9 Hz
PIT_HZ = 1193182
START_DIVISOR, SONG_DIVISOR = 23863, 65535
TICKS_PER_ROW = 2                 # the first row's speed 2, which the words keep
ROWS = 64

# The groups measured, each a set of channels.
GROUPS = [
    ("lead", [0]), ("snare", [1]), ("bass", [2]), ("bell", [3]),
    ("pads", [4, 5, 6]), ("kick", [7]), ("hats", [8]),
]
DRUMS = ("drums", [1, 7, 8])
PERCUSSION = ("snare", "kick", "hats")
TONAL_CHANNELS = (0, 2, 3, 4, 5, 6)  # rendered alone for their clicks
# Where each group lives in the spectrum: its level there against the rest of the mix.
BANDS = {"lead": [(400, 1400)], "snare": [(150, 500), (2000, 8000)], "bass": [(50, 400)],
         "bell": [(1100, 4500)], "pads": [(150, 500)], "kick": [(40, 160)], "hats": [(6000, 16000)]}

CAPTURE_SECONDS_LOG = 95          # the log: 90 s from the first row and a little more
CLICK_WINDOW_SECONDS = 90


def fail(message):
    sys.exit(f"measure_mix.py: {message}")


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed ({result.returncode}):\n{result.stderr.strip()}")
    return result


# ---- The module: which position each row plays --------------------------------

def read_module(path):
    with open(path, "rb") as f:
        data = f.read()
    length, highest = data[0x3A4], data[0x3A5]
    order = list(data[0x3A6:0x3A6 + length])
    table = 0x430
    patterns = [[data[table + 18 * p + 2 * c] | data[table + 18 * p + 2 * c + 1] << 8 for c in range(9)]
                for p in range(highest + 1)]
    at = table + 18 * (highest + 1)
    count = data[at] | data[at + 1] << 8
    at += 2
    tracks = {}
    for _ in range(count):
        number = data[at] | data[at + 1] << 8
        at += 2
        events, row = {}, 0
        while row < ROWS:
            b = data[at]
            if b & 0x80:
                row += b & 0x7F
                at += 1
            else:
                events[row] = (data[at + 1] & 0x0F, b)  # command, parameter
                row += 1
                at += 3
        tracks[number] = events
    return order, patterns, tracks


def played_positions(module, rows):
    """(order position, row) for each of the first `rows` rows, jumps and breaks followed."""
    order, patterns, tracks = module
    pos, row, out = 0, 0, []
    while len(out) < rows:
        out.append((pos, row))
        target = None
        for channel in range(9):
            command, parameter = tracks[patterns[order[pos]][channel]].get(row, (0, 0))
            if command == 5:
                target = (parameter, 0)
            elif command == 6:
                target = (pos + 1, parameter & 63)
        if target:
            pos, row = target if target[0] < len(order) else (0, 0)
        else:
            row += 1
            if row == ROWS:
                row, pos = 0, (pos + 1) % len(order)
    return out


def pattern_names():
    names = []
    with open(SCORE, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"pattern\s+(\S+)", line)
            if m:
                names.append(m.group(1))
    return names


# ---- The register log, split by channel -----------------------------------------

def read_log(path):
    entries = []
    with open(path) as f:
        for line in f:
            s, r, v = line.split()
            entries.append((int(s), int(r, 16), int(v, 16)))
    return entries


def operator_channel(offset):
    if offset % 8 >= 6 or offset >= 0x16:
        return None
    return offset // 8 * 3 + offset % 8 % 3


def register_channel(reg):
    """The channel a register belongs to, or None for the chip-wide ones."""
    if 0x20 <= reg <= 0x95 or 0xE0 <= reg <= 0xF5:
        return operator_channel(reg & 0x1F)
    if 0xA0 <= reg <= 0xC8 and (reg & 0x0F) <= 8:
        return reg & 0x0F
    return None


# Rhythm mode's key bits of register 0xBD and the channels that sound them;
# the hi-hat, the snare and the top cymbal mix phases of channels 7 and 8.
RHYTHM_KEYS = [(0x10, {6}), (0x08, {7, 8}), (0x04, {8}), (0x02, {7, 8}), (0x01, {7, 8})]


def filter_log(entries, channels):
    """The writes that a chip with only `channels` sounding would get."""
    channels = set(channels)
    rhythm = any(reg == 0xBD and value & 0x20 for _, reg, value in entries)
    if rhythm and (7 in channels) != (8 in channels):
        fail("the song uses rhythm mode, whose hi-hat, snare and cymbal need channels 7 and 8 together")
    out = []
    for sample, reg, value in entries:
        if reg == 0xBD:
            for bit, needs in RHYTHM_KEYS:
                if not needs <= channels:
                    value &= ~bit
            if not channels & {6, 7, 8}:
                value &= ~0x20
        else:
            channel = register_channel(reg)
            if channel is not None and channel not in channels:
                continue
        out.append((sample, reg, value))
    return out


def write_log(path, entries):
    with open(path, "w") as f:
        f.writelines(f"{s} {r:02X} {v:02X}\n" for s, r, v in entries)


def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1:
            fail(f"{path}: expected a 16-bit mono WAV")
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return rate, data.astype(np.float64) / 32768.0


# ---- Loudness (ITU-R BS.1770) ---------------------------------------------------

def k_weighting(rate):
    """The K filter's two biquads for any rate (the standard's 48 kHz ones at 48 kHz)."""
    f0, gain, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = np.tan(np.pi * f0 / rate)
    vh, vb = 10 ** (gain / 20), 10 ** (gain / 20 * 0.4996667741545416)
    a0 = 1 + k / q + k * k
    shelf = ([(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
             [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    f0, q = 38.13547087602444, 0.5003270373238773
    k = np.tan(np.pi * f0 / rate)
    a0 = 1 + k / q + k * k
    highpass = ([1, -2, 1], [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0])
    return shelf, highpass


def check_k_weighting():
    (b1, a1), (b2, a2) = k_weighting(48000)
    expected = ([1.53512485958697, -2.69169618940638, 1.19839281085285], [1, -1.69065929318241, 0.73248077421585],
                [1, -2, 1], [1, -1.99004745483398, 0.99007225036621])
    for got, want in zip((b1, a1, b2, a2), expected):
        if not np.allclose(got, want, atol=1e-9):
            fail(f"the K filter at 48 kHz is {got}, not the standard's {want}")


def k_weighted(x, rate):
    (b1, a1), (b2, a2) = k_weighting(rate)
    return signal.lfilter(b2, a2, signal.lfilter(b1, a1, x))


def gated_loudness(kx, rate):
    """Integrated loudness of a K-weighted stretch: 400 ms blocks every 100 ms, gates at -70 LUFS and -10 LU."""
    block, step = int(0.4 * rate), int(0.1 * rate)
    if len(kx) < block:
        return float("nan")
    power = np.cumsum(np.concatenate([[0.0], kx * kx]))
    starts = np.arange(0, len(kx) - block + 1, step)
    z = (power[starts + block] - power[starts]) / block
    z = z[-0.691 + 10 * np.log10(np.maximum(z, 1e-20)) > -70]
    if len(z) == 0:
        return float("-inf")
    relative = -0.691 + 10 * np.log10(z.mean()) - 10
    z = z[-0.691 + 10 * np.log10(z) > relative]
    return -0.691 + 10 * np.log10(z.mean())


def db(ratio):
    return 10 * np.log10(max(ratio, 1e-30))


# ---- Clicks ------------------------------------------------------------------

def key_ons(entries, channel):
    """Samples of the key-ons on `channel`: its key bit going from clear to set (every struck note)."""
    out, keyed = [], False
    for sample, reg, value in entries:
        if reg == 0xB0 + channel:
            on = bool(value & 0x20)
            if on and not keyed:
                out.append(sample)
            keyed = on
    return out


def clicks(x, keyons, start, end):
    """Key-ons of a voice still sounding whose waveform jumps: (re-keys of a sounding voice, clicks)."""
    d2 = np.abs(np.diff(x, 2))
    before, guard = int(0.02 * CHIP_RATE), 8
    sounding = clicked = 0
    for k in keyons:
        if not start + before <= k < end:
            continue
        previous = x[k - before:k - guard]
        if np.sqrt(np.mean(previous ** 2)) < 10 ** (-60 / 20):
            continue  # silent before: a fresh attack, not a restart
        sounding += 1
        between = np.median(d2[k - before:k - guard])
        spike = d2[k - guard // 2:k + guard].max()
        clicked += spike > 8 * max(between, 1e-5)
    return sounding, clicked


# ---- Reading it all ---------------------------------------------------------------

def band_energy(x, rate, low, high):
    f, p = signal.welch(x, rate, nperseg=8192)
    return p[(f >= low) & (f < high)].sum(), p[f > 0].sum()


def true_peak(x):
    """The peak between the samples too, as BS.1770 finds it (4 times oversampled)."""
    return np.abs(signal.resample_poly(x, 4, 1)).max()


class Timeline:
    """Where the rows, the sections and the loop of the show lie, in chip samples."""

    def __init__(self, module, names, entries):
        # The first row tick is the first write after the reset's last (register 1).
        reset_end = next(i for i, (_, reg, value) in enumerate(entries) if reg == 0x01 and value == 0x20)
        self.first_row = entries[reset_end + 1][0]
        rows = int((CAPTURE_SECONDS_LOG - 1) * PIT_HZ / SONG_DIVISOR / TICKS_PER_ROW)
        positions = played_positions(module, rows)
        full = ROWS * TICKS_PER_ROW * SONG_DIVISOR * CHIP_RATE / PIT_HZ
        self.sections = []  # [name, first sample, end sample, order position]
        for k, (pos, row) in enumerate(positions):
            if k == 0 or pos != positions[k - 1][0] or row == 0:
                self.sections.append([names[module[0][pos]], self.row_start(k), None, pos])
            self.sections[-1][2] = self.row_start(k + 1)
        self.sections = [s for s in self.sections if s[2] - s[1] > 0.9 * full]
        # The loop: from the position where the song goes back to, once round.
        back = next(k for k in range(1, len(positions)) if positions[k] <= positions[k - 1])
        self.loop_position = positions[back][0]
        starts = [s[1] for s in self.sections if s[3] == self.loop_position]
        self.loop_start, self.loop_end = starts[0], starts[1]

    def row_start(self, k):
        """The sample of row tick k: the first at 50 ticks a second, the rest at the song's rate."""
        if k == 0:
            return self.first_row
        clocks = START_DIVISOR + SONG_DIVISOR + (k - 1) * TICKS_PER_ROW * SONG_DIVISOR
        return self.first_row + int(round(clocks * CHIP_RATE / PIT_HZ))

    def seconds(self, sample):
        return (sample - self.first_row) / CHIP_RATE

    def first_loop(self):
        """The sections of the song once through: the opening and the loop."""
        return [s for s in self.sections if s[1] < self.loop_end]


def render_groups(amdtool, entries, work, progress):
    renders = {}
    parts = GROUPS + [DRUMS, ("mix", list(range(9)))] + [(f"channel {c}", [c]) for c in TONAL_CHANNELS]
    for name, channels in parts:
        progress(f"rendering {name}")
        part_log = os.path.join(work, f"{name.replace(' ', '')}.log")
        part_wav = part_log[:-4] + ".wav"
        write_log(part_log, filter_log(entries, channels))
        run([amdtool, "opl-render", part_log, "--samples", str(int(CAPTURE_SECONDS_LOG * CHIP_RATE)),
             "--wav", part_wav])
        renders[name] = read_wav(part_wav)[1]
    return renders


def print_shares(t, kw):
    def share(g, a, b):
        return db(np.sum(kw[g][a:b] ** 2) / np.sum(kw["mix"][a:b] ** 2))

    sections = t.first_loop()
    print("K-weighted share of the mix, dB (each group's K-weighted energy over the mix's):\n")
    print("| group | loop | " + " | ".join(s[0] for s in sections) + " |")
    print("|---|---:|" + "---:|" * len(sections))
    for g in [g for g, _ in GROUPS] + [DRUMS[0]]:
        cells = [share(g, t.loop_start, t.loop_end)] + [share(g, s[1], s[2]) for s in sections]
        print(f"| {g} | " + " | ".join(f"{c:.1f}" if c > -99 else "-" for c in cells) + " |")
    brk = [s for s in sections if s[0] == "break"]
    if brk:
        a, b = brk[0][1], (brk[0][1] + brk[0][2]) // 2
        pads_over_bell = db(np.sum(kw["pads"][a:b] ** 2) / np.sum(kw["bell"][a:b] ** 2))
        print(f"\nIn the break's bars 1-2, where the bell sings the theme, the pads are {pads_over_bell:+.1f} dB "
              "against the bell (K-weighted).")
    print()


def print_bands(t, renders, entries):
    """Each group in its own band against the rest of the mix there: the drums
    in the 100 ms after each of their strokes, the others over the loop."""
    print("Each group in its own band against the rest of the mix there (the mix without the group), over the "
          "loop; the drums in the 100 ms after each of their strokes:\n")
    print("| group | band (Hz) | group over the rest (dB) |")
    print("|---|---|---:|")
    end = t.loop_end
    for g, channels in GROUPS:
        mask = np.zeros(end, dtype=bool)
        if g in PERCUSSION:
            for k in [k for c in channels for k in key_ons(entries, c) if t.loop_start <= k < end]:
                mask[k:k + int(0.1 * CHIP_RATE)] = True
        else:
            mask[t.loop_start:] = True
        for low, high in BANDS[g]:
            sos = signal.butter(4, [low, high], btype="bandpass", fs=CHIP_RATE, output="sos")
            own = signal.sosfiltfilt(sos, renders[g][:end])
            rest = signal.sosfiltfilt(sos, renders["mix"][:end]) - own
            print(f"| {g} | {low}-{high} | {db(np.sum(own[mask] ** 2) / np.sum(rest[mask] ** 2)):+.1f} |")
    print()


def print_drums(t, renders, kw, entries):
    print("The snare's and the hats' energy by band (share of each one's own energy, over the loop):\n")
    print("| group | 200-2000 Hz | above 8 kHz | above 16 kHz |")
    print("|---|---:|---:|---:|")
    for g in ("snare", "hats"):
        x = renders[g][t.loop_start:t.loop_end]
        total = band_energy(x, CHIP_RATE, 0, CHIP_RATE)[1]
        shares = [band_energy(x, CHIP_RATE, low, high)[0] / total
                  for low, high in ((200, 2000), (8000, CHIP_RATE), (16000, CHIP_RATE))]
        print(f"| {g} | " + " | ".join(f"{100 * v:.0f} %" for v in shares) + " |")
    window = int(0.15 * CHIP_RATE)
    strokes = [k for k in key_ons(entries, 7) if t.loop_start <= k < t.loop_end]
    level = np.median([np.mean(renders["kick"][k:k + window] ** 2) for k in strokes])
    weighted = np.median([np.mean(kw["kick"][k:k + window] ** 2) for k in strokes])
    print(f"\nThe kick and toms: {len(strokes)} strokes in the loop; in the 150 ms after each, a median level of "
          f"{db(level):.1f} dBFS RMS ({db(weighted):.1f} dB K-weighted).\n")


def print_clicks(t, renders, entries):
    end = t.first_row + int(CLICK_WINDOW_SECONDS * CHIP_RATE)
    print(f"Key-ons onto a voice still sounding, in the first {CLICK_WINDOW_SECONDS} s from the first row, and how "
          "many of them click (the waveform's second difference jumps to more than 8 times its median of the "
          "20 ms before). The pads' are restarts of held chords; the others are the attacks of their notes:\n")
    print("| group | key-ons onto a sounding voice | with a click |")
    print("|---|---:|---:|")
    for g, channels in (("pads", [4, 5, 6]), ("lead", [0]), ("bass", [2]), ("bell", [3])):
        counts = [clicks(renders[f"channel {c}"], key_ons(entries, c), t.first_row, end) for c in channels]
        print(f"| {g} | {sum(c[0] for c in counts)} | {sum(c[1] for c in counts)} |")
    print()


def print_loudness(t, kw):
    print("Loudness of each section (BS.1770, gated), LUFS at the capture's gain:\n")
    print("| section | from (s) | LUFS |")
    print("|---|---:|---:|")
    for name, a, b, _ in t.sections:
        if b <= len(kw["mix"]):
            print(f"| {name} | {t.seconds(a):.1f} | {gated_loudness(kw['mix'][a:b], CHIP_RATE):.1f} |")
    print(f"| the loop | {t.seconds(t.loop_start):.1f} | "
          f"{gated_loudness(kw['mix'][t.loop_start:t.loop_end], CHIP_RATE):.1f} |\n")


def levels(x, peak_between_samples=False):
    text = (f"RMS {20 * np.log10(np.sqrt(np.mean(x * x))):.1f} dBFS, peak {20 * np.log10(np.abs(x).max()):.1f} "
            f"dBFS")
    if peak_between_samples:
        text += f" (true peak {20 * np.log10(true_peak(x)):.1f} dBTP)"
    return text + f", DC {20 * np.log10(max(abs(x.mean()), 1e-12)):.0f} dBFS"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="the build folder (default build)")
    parser.add_argument("--keep", help="keep the logs and renders in this folder")
    args = parser.parse_args()
    capture = os.path.join(args.build, "programs", "intro-capture", "intro-capture")
    amdtool = os.path.join(args.build, "programs", "amdtool", "amdtool")
    module_path = os.path.join(args.build, "music", "intro_song.amd")
    for path in (capture, amdtool, module_path):
        if not os.path.exists(path):
            fail(f"{path} is missing: build first (cmake --build {args.build})")
    check_k_weighting()
    work = tempfile.mkdtemp(prefix="measure-mix-")
    try:
        report(capture, amdtool, module_path, work)
    finally:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in os.listdir(work):
                shutil.move(os.path.join(work, name), os.path.join(args.keep, name))
        shutil.rmtree(work, ignore_errors=True)


def report(capture, amdtool, module_path, work):
    def progress(text):
        print(f"measure_mix.py: {text}", file=sys.stderr, flush=True)

    module = read_module(module_path)
    once_seconds = int(np.ceil((START_DIVISOR + SONG_DIVISOR * (TICKS_PER_ROW * len(module[0]) * ROWS - 1)) / PIT_HZ
                               + 0.2))
    progress("capturing the show: its register log, and its sound once through")
    log_path, once_wav = os.path.join(work, "show.log"), os.path.join(work, "once.wav")
    run([capture, "--seconds", str(CAPTURE_SECONDS_LOG), "--opl-log", log_path])
    run([capture, "--seconds", str(once_seconds), "--wav", once_wav])
    entries = read_log(log_path)
    t = Timeline(module, pattern_names(), entries)
    renders = render_groups(amdtool, entries, work, progress)
    kw = {name: k_weighted(x, CHIP_RATE) for name, x in renders.items() if not name.startswith("channel")}

    print("Measured by music/song/measure_mix.py: the show's register log (intro-capture --opl-log), rendered by "
          "amdtool opl-render one channel group at a time, at the chip's rate and the capture's gain.\n")
    print(f"The song: {len(module[0])} positions; the loop (positions {t.loop_position} to {len(module[0]) - 1}) "
          f"runs from {t.seconds(t.loop_start):.2f} s to {t.seconds(t.loop_end):.2f} s after the first row: "
          f"{(t.loop_end - t.loop_start) / CHIP_RATE:.2f} s.\n")
    print_shares(t, kw)
    print_bands(t, renders, entries)
    print_drums(t, renders, kw, entries)
    print_clicks(t, renders, entries)
    print_loudness(t, kw)
    wav_rate, once = read_wav(once_wav)
    print(f"Level of the capture of the song once through (intro-capture --seconds {once_seconds} --wav, "
          f"{wav_rate} Hz, fly-away included): {levels(once)}; of the loop alone: "
          f"{levels(renders['mix'][t.loop_start:t.loop_end], True)}.")


if __name__ == "__main__":
    main()
