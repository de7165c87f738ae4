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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="the build folder (default build)")
    parser.add_argument("--keep", help="keep the logs and renders in this folder")
    args = parser.parse_args()
    capture = os.path.join(args.build, "tools", "intro-capture", "intro-capture")
    amdtool = os.path.join(args.build, "tools", "amdtool", "amdtool")
    module_path = os.path.join(args.build, "music", "intro_song.amd")
    for path in (capture, amdtool, module_path):
        if not os.path.exists(path):
            fail(f"{path} is missing: build first (cmake --build {args.build})")
    check_k_weighting()

    work = tempfile.mkdtemp(prefix="measure-mix-")
    try:
        report(args, capture, amdtool, module_path, work)
    finally:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for name in os.listdir(work):
                shutil.move(os.path.join(work, name), os.path.join(args.keep, name))
        shutil.rmtree(work, ignore_errors=True)


def report(args, capture, amdtool, module_path, work):
    module = read_module(module_path)
    names = pattern_names()
    song_rows = len(module[0]) * ROWS
    song_seconds = (START_DIVISOR + SONG_DIVISOR * (TICKS_PER_ROW * song_rows - 1)) / PIT_HZ

    progress = lambda text: print(f"measure_mix.py: {text}", file=sys.stderr, flush=True)
    progress("capturing the show: its register log and its sound once through")
    log_path = os.path.join(work, "show.log")
    run([capture, "--seconds", str(CAPTURE_SECONDS_LOG), "--opl-log", log_path])
    once_seconds = int(np.ceil(song_seconds + 0.2))
    once_wav = os.path.join(work, "once.wav")
    run([capture, "--seconds", str(once_seconds), "--wav", once_wav])
    entries = read_log(log_path)

    # The first row tick is the first write after the reset's last (register 1).
    reset_end = next(i for i, (_, reg, value) in enumerate(entries) if reg == 0x01 and value == 0x20)
    first_row = entries[reset_end + 1][0]
    samples_per_clock = CHIP_RATE / PIT_HZ

    def row_start(k):
        if k == 0:
            return first_row
        clocks = START_DIVISOR + SONG_DIVISOR + (k - 1) * TICKS_PER_ROW * SONG_DIVISOR
        return first_row + int(round(clocks * samples_per_clock))

    total_rows = int((CAPTURE_SECONDS_LOG - 1) * PIT_HZ / SONG_DIVISOR / TICKS_PER_ROW)
    positions = played_positions(module, total_rows)
    sections = []  # (name, first sample, end sample, order position)
    for k, (pos, row) in enumerate(positions):
        if k == 0 or pos != positions[k - 1][0] or row == 0:
            sections.append([names[module[0][pos]], row_start(k), None, pos])
        sections[-1][2] = row_start(k + 1)
    sections = [s for s in sections if s[2] - s[1] > 0.9 * ROWS * TICKS_PER_ROW * SONG_DIVISOR * samples_per_clock]
    # The loop: from the position the end goes back to, once round.
    loop_to = positions[-1][0]
    for k in range(1, len(positions)):
        if positions[k][0] < positions[k - 1][0] or (positions[k][0] == positions[k - 1][0] and positions[k][1] == 0
                                                     and positions[k - 1][1] == ROWS - 1):
            loop_to = positions[k][0]
            break
    loop_start = next(s for s in sections if s[3] == loop_to)[1]
    loop_end = next(s for s in sections if s[3] == loop_to and s[1] > loop_start)[1]
    render_samples = int(CAPTURE_SECONDS_LOG * CHIP_RATE)

    renders = {}
    for name, channels in GROUPS + [DRUMS, ("mix", list(range(9)))] + [(f"channel {c}", [c]) for c in (0, 2, 3, 4, 5, 6)]:
        progress(f"rendering {name}")
        part_log = os.path.join(work, f"{name.replace(' ', '')}.log")
        part_wav = part_log[:-4] + ".wav"
        write_log(part_log, filter_log(entries, channels))
        run([amdtool, "opl-render", part_log, "--samples", str(render_samples), "--wav", part_wav])
        renders[name] = read_wav(part_wav)[1]
    rate = CHIP_RATE
    kw = {name: k_weighted(x, rate) for name, x in renders.items() if not name.startswith("channel")}

    def energy(name, a, b, weighted=True):
        x = (kw if weighted else renders)[name][a:b]
        return float(np.sum(x * x))

    print(f"Measured by music/song/measure_mix.py: the show's register log (intro-capture --opl-log), "
          f"rendered by amdtool opl-render one channel group at a time, at the chip's rate.\n")
    seconds = lambda s: (s - first_row) / rate
    print(f"The song: {len(module[0])} positions; the loop (positions {loop_to} to {len(module[0]) - 1}) "
          f"runs from {seconds(loop_start):.2f} s to {seconds(loop_end):.2f} s after the first row: "
          f"{(loop_end - loop_start) / rate:.2f} s.\n")

    # Shares of the loop and of each section.
    first_loop = [s for s in sections if s[1] < loop_end]
    group_names = [g for g, _ in GROUPS] + [DRUMS[0]]
    print("K-weighted share of the mix, dB (each group's K-weighted energy over the mix's):\n")
    print("| group | loop | " + " | ".join(f"{s[0]}" for s in first_loop) + " |")
    print("|---|---:|" + "---:|" * len(first_loop))
    for g in group_names:
        cells = [db(energy(g, loop_start, loop_end) / energy("mix", loop_start, loop_end))]
        cells += [db(energy(g, s[1], s[2]) / energy("mix", s[1], s[2])) for s in first_loop]
        print(f"| {g} | " + " | ".join(f"{c:.1f}" if c > -99 else "-" for c in cells) + " |")
    print()

    # Each group in its own band against the rest of the mix there: the
    # drums in the 100 ms after each of their strokes, the others over the loop.
    print("Each group in its own band against the rest of the mix there (the mix without the group), over the "
          "loop; the drums in the 100 ms after each of their strokes:\n")
    print("| group | band (Hz) | group over the rest (dB) |")
    print("|---|---|---:|")
    for g, channels in GROUPS:
        mask = np.zeros(loop_end, dtype=bool)
        if g in ("snare", "kick", "hats"):
            for c in channels:
                for k in key_ons(entries, c):
                    if loop_start <= k < loop_end:
                        mask[k:k + int(0.1 * rate)] = True
        else:
            mask[loop_start:] = True
        for low, high in BANDS[g]:
            sos = signal.butter(4, [low, high], btype="bandpass", fs=rate, output="sos")
            own = signal.sosfiltfilt(sos, renders[g][:loop_end])
            rest = signal.sosfiltfilt(sos, renders["mix"][:loop_end]) - own
            print(f"| {g} | {low}-{high} | {db(np.sum(own[mask] ** 2) / np.sum(rest[mask] ** 2)):+.1f} |")
    break_sections = [s for s in first_loop if s[0] == "break"]
    if break_sections:
        s = break_sections[0]
        half = s[1] + (s[2] - s[1]) // 2
        print(f"\nIn the break's bars 1-2 the pads are {db(energy('pads', s[1], half) / energy('bell', s[1], half)):+.1f} dB "
              f"against the bell (K-weighted).")
    print()

    print("Energy of the snare and the hats above 8 and 16 kHz (share of each one's own energy, over the loop):\n")
    print("| group | 200-2000 Hz | above 8 kHz | above 16 kHz |")
    print("|---|---:|---:|---:|")
    for g in ("snare", "hats"):
        x = renders[g][loop_start:loop_end]
        total = band_energy(x, rate, 0, rate)[1]
        shares = [band_energy(x, rate, low, high)[0] / total for low, high in ((200, 2000), (8000, rate), (16000, rate))]
        print(f"| {g} | " + " | ".join(f"{100 * v:.0f} %" for v in shares) + " |")
    print()

    click_end = first_row + int(CLICK_WINDOW_SECONDS * rate)
    print(f"Key-ons of a voice still sounding, in the first {CLICK_WINDOW_SECONDS} s from the first row, and how many "
          "of them click (a spike of the waveform's second difference, more than 8 times its median before):\n")
    print("| group | re-keys of a sounding voice | clicks |")
    print("|---|---:|---:|")
    for g, channels in (("pads", [4, 5, 6]), ("lead", [0]), ("bass", [2]), ("bell", [3])):
        counts = [clicks(renders[f"channel {c}"], key_ons(entries, c), first_row, click_end) for c in channels]
        print(f"| {g} | {sum(c[0] for c in counts)} | {sum(c[1] for c in counts)} |")
    print()

    print("Loudness of each section (BS.1770, gated), LUFS at the capture's gain:\n")
    print("| section | from (s) | LUFS |")
    print("|---|---:|---:|")
    for s in sections:
        if s[2] > render_samples:
            break
        print(f"| {s[0]} | {seconds(s[1]):.1f} | {gated_loudness(kw['mix'][s[1]:s[2]], rate):.1f} |")
    print(f"| the loop | {seconds(loop_start):.1f} | {gated_loudness(kw['mix'][loop_start:loop_end], rate):.1f} |")
    print()

    def stats(x):
        rms = np.sqrt(np.mean(x * x))
        return (f"RMS {20 * np.log10(rms):.1f} dBFS, peak {20 * np.log10(np.abs(x).max()):.1f} dBFS, "
                f"DC {20 * np.log10(max(abs(x.mean()), 1e-12)):.0f} dBFS")

    wav_rate, once = read_wav(once_wav)
    print(f"Level: the capture of the song once through (intro-capture --seconds {once_seconds} --wav, "
          f"{wav_rate} Hz, fly-away included): {stats(once)}; the loop alone: "
          f"{stats(renders['mix'][loop_start:loop_end])}.")


if __name__ == "__main__":
    main()
