#!/usr/bin/env python3
"""Checks a DOSBox run of the intro (tests/dos/run_dosbox.sh output).

usage: check_intro.py picture PNG
       check_intro.py flyaway PNG...
       check_intro.py words PNG...
       check_intro.py wide-words PNG|RAW...
       check_intro.py audio RAW --trace TRACE [--seconds A:B]
       check_intro.py ending RAW [--seconds A:B]
       check_intro.py screen SCREEN.TXT [--kept TEXT]... [--shown TEXT]... [--absent TEXT]...
                                        [--printed LINE]...
       check_intro.py usage USAGE.TXT --program NAME [--first LINE]
       check_intro.py stats PNG

picture  DOSBox's Ctrl+F5 screenshot of the main phase: an indexed 320x200
         image whose index plane is VGA memory. Only indices 0-49, the
         palette gradients of the intro, and the cube's dots and shadows in
         the lower half (shadows are drawn in 10, dots in 25; both smoulder
         into lower indices).
flyaway  screenshots during the fly-away (the best one counts): the object is drawn in 49
         (yellow) then and fades from there, above anything the main
         phase's dots reach, spread over the screen as the camera passes.
words    screenshots of the main phase, one or more taken on a beat: the
         words of the message, drawn in 49 and blurred, are the only pixels
         above index 24 (dots are drawn in 25, so show as 12 and less).
wide-words  the same, for a message of words of 20 characters, which no
         word of the built-in message comes near: in one screenshot (or
         one frame of intro-capture --raw) the word pixels reach from the
         screen's left edge to its right (x <= 16 and x >= 303).
screen   the text screen as SCREEN.COM saved it: text mode, every --kept
         line (text on the screen before the program) and every --shown
         text still there, every --printed line as DOS prints it from the
         start of a row (wrapped every 80 columns), no --absent text, and
         no run of the character set printed on it.
usage    what NAME /? wrote to standard output: CR LF lines that fit an
         80-column screen, one screen in all, naming the program, /U, /?,
         the keys and README.TXT; with --first, its first line.
audio    SDL disk audio (s16le stereo, 44100 Hz): the song is audible at a
         sensible level, and the strongest spectral peaks sit at pitches of
         the song's notes (or their low harmonics). The notes come from
         `amdtool trace` of the embedded module (TRACE): f = fnum * 49716 /
         2^(20 - block) at every key-on.
ending   the same capture, with silence after the program's end: the music
         dies away, it does not stop dead. No step from one sample to the
         next around the start of the silence is larger than the largest
         in the music itself (seconds A to B, default 2 to 5), and the last
         5 ms before the silence are under 1 % of the music's peak.
Exit status 0 when every check passes; each failure is printed.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_png(path):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, palette, header = 8, b'', None, None
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if colour != 3 or depth != 8 or interlace != 0:
        raise SystemExit(f"{path}: expected DOSBox's 8-bit indexed screenshot")
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        kind = raw[y * (width + 1)]
        line = bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for i in range(width):
            a = line[i - 1] if i else 0
            b = previous[i]
            c = previous[i - 1] if i else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows, palette


def gradient_entry(i):
    """The intro's DAC entry i (0-49) as DOSBox writes it to a PNG."""
    six = (int(2.5 * i), 0, 0) if i < 25 else (63, int(2.5 * (i - 25)), 0)
    return tuple((v << 2) | (v >> 4) for v in six)


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, what, passed, detail=''):
        print(f"{'PASS' if passed else 'FAIL'} {what}{(': ' + detail) if detail else ''}")
        self.failed += 0 if passed else 1


def check_picture(path, checks):
    width, height, rows, palette = read_png(path)
    checks.check("screenshot is 320x200", (width, height) == (320, 200), f"{width}x{height}")
    counts = [0] * 256
    lower = [0] * 256
    for y, row in enumerate(rows):
        for v in row:
            counts[v] += 1
            if y >= height // 2:
                lower[v] += 1
    highest = max(i for i in range(256) if counts[i])
    checks.check("only palette indices 0-49 on screen", highest <= 49, f"highest index {highest}")
    wrong = [i for i in range(50) if tuple(palette[3 * i:3 * i + 3]) != gradient_entry(i)]
    checks.check("palette entries 0-49 are the two gradients", not wrong, f"entries differing: {wrong[:8]}")
    # Nothing reaches the screen unblurred: a dot of 25 shows as 12 and less,
    # a shadow of 10 as 5 and less, and trails stack up.
    lit = sum(lower[1:])
    near_dots = sum(lower[12:50])
    near_shadows = sum(lower[3:12])
    checks.check("the lower half is lit (dots, shadows and their trails)", lit >= 2000, f"{lit} lit pixels")
    checks.check("dots (index 25, blurred to 12 and up) in the lower half", near_dots >= 300, f"{near_dots} pixels of 12-49")
    checks.check("shadows (index 10, blurred to 3-11) in the lower half", near_shadows >= 1000, f"{near_shadows} pixels of 3-11")


def flyaway_extent(path):
    """Pixels of 25-49 in the shot, and in how many of its ten bands of rows."""
    _, _, rows, _ = read_png(path)
    bright_rows = set()
    bright = 0
    for y, row in enumerate(rows):
        n = sum(1 for v in row if v >= 25)
        bright += n
        if n:
            bright_rows.add(y // 20)
    return bright, len(bright_rows)


def check_flyaway(paths, checks):
    # The main phase's dots (25) never blur above 24; the fly-away draws the
    # object from 49 down, so it shows above 24 across the screen. How much
    # of it reaches 40 depends on how near the cube the camera was at Escape,
    # and so on the machine's speed: 25 is the test that does not. A shot
    # that a loaded host took late can catch the object already flying off
    # the screen, so the best of the shots counts.
    extents = [flyaway_extent(p) if os.path.exists(p) else (0, 0) for p in paths]
    passed = any(bright >= 100 and bands >= 4 for bright, bands in extents)
    checks.check("the fly-away draws the object in its exit colours over the screen", passed,
                 '; '.join(f"{bright} pixels of 25-49 in {bands} of 10 bands" for bright, bands in extents))


def check_words(paths, checks):
    counts = []
    for path in paths:
        if not os.path.exists(path):
            counts.append(0)
            continue
        _, _, rows, _ = read_png(path)
        counts.append(sum(1 for row in rows for v in row if v > 24))
    checks.check("words of the message on screen (50 or more pixels above index 24 in a screenshot)",
                 max(counts, default=0) >= 50, f"pixels above 24 per screenshot: {counts}")


WIDE_LEFT, WIDE_RIGHT = 16, 303


def word_extents(path):
    """(pixels above 24, leftmost x, rightmost x) of each picture in the file."""
    if path.endswith('.png'):
        _, _, rows, _ = read_png(path)
        pictures = [bytes(v for row in rows for v in row)]
    else:
        data = open(path, 'rb').read()
        pictures = [data[i:i + 64000] for i in range(0, len(data) - 63999, 64000)]
    above = bytes(1 if v > 24 else 0 for v in range(256))
    extents = []
    for picture in pictures:
        mask = picture.translate(above)
        rows = [mask[y * 320:(y + 1) * 320] for y in range(200)]
        lefts = [r.find(1) for r in rows if 1 in r]
        rights = [r.rfind(1) for r in rows if 1 in r]
        extents.append((mask.count(1), min(lefts, default=320), max(rights, default=-1)))
    return extents


def check_wide_words(paths, checks):
    extents = [e for p in paths if os.path.exists(p) for e in word_extents(p)]
    wide = [e for e in extents if e[0] >= 50 and e[1] <= WIDE_LEFT and e[2] >= WIDE_RIGHT]
    shown = [f"{n} from x {left} to {right}" for n, left, right in extents if n >= 50][:12]
    checks.check(f"a word of the remix across the screen (pixels above 24 from x <= {WIDE_LEFT} to x >= {WIDE_RIGHT})",
                 bool(wide), f"{len(extents)} pictures; with words: {'; '.join(shown) or 'none'}")


def check_usage(path, program, first, checks):
    data = open(path, 'rb').read()
    text = data.decode('cp437')
    lines = text.rstrip('\r\n').split('\r\n')
    checks.check("usage: CR LF line ends", data.count(b'\n') == data.count(b'\r\n') and data.endswith(b'\r\n'))
    checks.check("usage: lines fit an 80-column screen", max(len(l) for l in lines) < 80,
                 f"widest {max(len(l) for l in lines)}")
    checks.check("usage: one 25-line screen", len(lines) <= 23, f"{len(lines)} lines")
    for words in (f"{program} [/U]", '/U', '/?', 'Escape', 'README.TXT', f'dosbox -conf DOSBOX.CNF {program}.COM'):
        checks.check(f"usage names {words!r}", words in text)
    if first is not None:
        checks.check(f"usage: first line {first!r}", lines[0] == first, lines[0])


def printed_rows(line, columns=80):
    """A line printed from a row's start: its rows as SCREEN.COM saves them."""
    return [line[i:i + columns].rstrip(' ') for i in range(0, len(line), columns)]


def check_screen(path, kept, shown, checks, absent=(), printed=()):
    lines = open(path, 'rb').read().decode('cp437').split('\r\n')
    checks.check("the screen is in text mode 03h", lines[0] == 'mode 03', lines[0])
    text = '\n'.join(lines[1:])
    for line in kept:
        checks.check(f"text from before still on screen: {line!r}", any(l == line for l in lines[1:]))
    for words in shown:
        checks.check(f"on screen: {words!r}", words in text)
    for words in absent:
        checks.check(f"not on screen: {words!r}", words not in text)
    rows = lines[1:]
    for line in printed:
        want = printed_rows(line)
        found = any(rows[i:i + len(want)] == want for i in range(len(rows)))
        checks.check(f"printed on screen: {line!r}", found)
    # The font capture prints the codes from 20h up; a run of them on a text
    # screen means it printed where it should not.
    charset = ''.join(bytes([c]).decode('cp437') for c in range(0x21, 0x31))
    checks.check("no character set printed on the screen", charset not in text)


def note_frequencies(trace_path):
    fnum_low = [0] * 9
    notes = set()
    for line in open(trace_path):
        parts = line.split()
        if len(parts) != 3 or parts[1] == 'divisor':
            continue
        reg, value = int(parts[1], 16), int(parts[2], 16)
        if 0xA0 <= reg <= 0xA8:
            fnum_low[reg - 0xA0] = value
        elif 0xB0 <= reg <= 0xB8 and value & 0x20:
            fnum = fnum_low[reg - 0xB0] | ((value & 3) << 8)
            block = (value >> 2) & 7
            if fnum:
                notes.add(round(fnum * 49716.0 / (1 << (20 - block)), 2))
    return sorted(notes)


def spectrum_peaks(raw_path, rate, start, end, count):
    """The `count` strongest local maxima of sox's summed spectrum."""
    with open(raw_path, 'rb') as f:
        f.seek(int(start * rate) * 4)
        data = f.read(int((end - start) * rate) * 4)
    frames = struct.unpack('<%dh' % (len(data) // 2), data)
    mono = struct.pack('<%dh' % (len(frames) // 2),
                       *[(frames[i] + frames[i + 1]) // 2 for i in range(0, len(frames) - 1, 2)])
    with tempfile.NamedTemporaryFile(suffix='.raw', delete=False) as t:
        t.write(mono)
        name = t.name
    try:
        base = ['sox', '-t', 'raw', '-r', str(rate), '-e', 'signed', '-b', '16', '-c', '1', name, '-n']
        stat = subprocess.run(base + ['stat'], capture_output=True, text=True).stderr
        freq = subprocess.run(base + ['stat', '-freq'], capture_output=True, text=True).stderr
    finally:
        os.unlink(name)
    rms = next((float(l.split(':')[1]) for l in stat.splitlines() if l.startswith('RMS     amplitude')), 0.0)
    peak = next((float(l.split(':')[1]) for l in stat.splitlines() if l.startswith('Maximum amplitude')), 0.0)
    spectrum = {}
    for line in freq.splitlines():
        p = line.split()
        if len(p) == 2:
            try:
                spectrum[float(p[0])] = spectrum.get(float(p[0]), 0.0) + float(p[1])
            except ValueError:
                pass
    bins = sorted(spectrum)
    step = bins[1] - bins[0]
    maxima = []
    for k in range(2, len(bins) - 2):
        m = spectrum[bins[k]]
        if bins[k] >= 60 and all(m > spectrum[bins[k + d]] for d in (-2, -1, 1, 2)):
            y0, y1, y2 = (math.log(spectrum[bins[k + d]] + 1e-12) for d in (-1, 0, 1))
            shift = 0.5 * (y0 - y2) / (y0 - 2 * y1 + y2) if y0 - 2 * y1 + y2 else 0.0
            maxima.append((m, bins[k] + shift * step))
    maxima.sort(reverse=True)
    return rms, peak, [f for _, f in maxima[:count]]


def check_audio(raw_path, trace_path, span, checks):
    rate = 44100
    notes = note_frequencies(trace_path)
    checks.check("the song's trace has notes", bool(notes), f"{len(notes)} distinct pitches")
    seconds = os.path.getsize(raw_path) / (4 * rate)
    start, end = span
    end = min(end, seconds - 0.5)
    checks.check("audio captured for the span checked", end - start >= 1.0, f"{seconds:.1f} s captured")
    if end - start < 1.0 or not notes:
        return
    rms, peak, peaks = spectrum_peaks(raw_path, rate, start, end, 5)
    db = 20 * math.log10(rms) if rms > 0 else -200
    checks.check("the song plays at a sensible level (RMS between -40 and -3 dBFS, no clipping)",
                 -40 <= db <= -3 and peak < 0.99, f"RMS {db:.1f} dBFS, peak {peak:.3f}")

    def match(f):
        best = min(((abs(f / (k * n) - 1), k, n) for n in notes for k in (1, 2, 3, 4)))
        return best

    detail = []
    all_match = True
    for f in peaks:
        err, k, n = match(f)
        ok = err <= 0.02
        all_match = all_match and ok
        detail.append(f"{f:.1f} Hz = {k} x {n:.1f} ({100 * err:.1f}%)" if ok else f"{f:.1f} Hz matches no note")
    checks.check("the 5 strongest spectral peaks are the song's notes or low harmonics (2%)",
                 len(peaks) == 5 and all_match, '; '.join(detail))
    # Asked of every note, not only of the closest match: a peak can lie
    # nearer a third harmonic of one note than the fundamental of another.
    strongest_ok = bool(peaks) and any(abs(peaks[0] / (k * n) - 1) <= 0.02 for n in notes for k in (1, 2))
    checks.check("the strongest peak is a note's fundamental or octave", strongest_ok)


def mono_samples(raw_path):
    data = open(raw_path, 'rb').read()
    frames = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 4 * 4])
    return [(frames[i] + frames[i + 1]) // 2 for i in range(0, len(frames) - 1, 2)]


def check_ending(raw_path, span, checks):
    rate = 44100
    mono = mono_samples(raw_path)
    quiet = 8  # DOSBox's mixer leaves a few units of noise at most
    last_loud = max((i for i, v in enumerate(mono) if abs(v) > quiet), default=-1)
    silence = len(mono) - (last_loud + 1)
    checks.check("the capture ends in silence after the music (0.2 s or more)", last_loud > 0 and silence >= rate // 5,
                 f"{silence / rate:.2f} s of silence at the end of {len(mono) / rate:.1f} s")
    body = mono[int(span[0] * rate):int(span[1] * rate)]
    if last_loud <= 0 or len(body) < rate:
        return
    largest = max(abs(body[i + 1] - body[i]) for i in range(len(body) - 1))
    peak = max(abs(v) for v in body)
    around = mono[max(0, last_loud - rate // 100):last_loud + rate // 100]
    step = max(abs(around[i + 1] - around[i]) for i in range(len(around) - 1))
    checks.check("no step into the silence larger than the music's own", step <= largest,
                 f"largest step there {step}, in the music {largest}")
    before = max(abs(v) for v in mono[max(0, last_loud - rate // 200):last_loud + 1])
    checks.check("the music dies away: its last 5 ms under 1 % of its peak", before <= peak / 100,
                 f"{before} against a peak of {peak}")


def stats(path):
    _, _, rows, _ = read_png(path)
    counts = {}
    for y, row in enumerate(rows):
        for v in row:
            counts[v] = counts.get(v, 0) + 1
    print(sorted(counts.items()))


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    checks = Checks()
    mode, path = argv[1], argv[2]
    if mode not in ('words', 'wide-words', 'flyaway') and not os.path.exists(path):
        print(f"FAIL {path} is missing (the run did not produce it; see harness.log beside it)")
        return 1
    if mode == 'picture':
        check_picture(path, checks)
    elif mode == 'flyaway':
        check_flyaway(argv[2:], checks)
    elif mode == 'words':
        check_words(argv[2:], checks)
    elif mode == 'wide-words':
        check_wide_words(argv[2:], checks)
    elif mode == 'screen':
        def values(flag):
            return [argv[i + 1] for i in range(3, len(argv) - 1) if argv[i] == flag]
        check_screen(path, values('--kept'), values('--shown'), checks, values('--absent'), values('--printed'))
    elif mode == 'usage':
        first = argv[argv.index('--first') + 1] if '--first' in argv else None
        check_usage(path, argv[argv.index('--program') + 1], first, checks)
    elif mode == 'audio':
        trace = argv[argv.index('--trace') + 1]
        span = (2.0, 6.0)
        if '--seconds' in argv:
            a, b = argv[argv.index('--seconds') + 1].split(':')
            span = (float(a), float(b))
        check_audio(path, trace, span, checks)
    elif mode == 'ending':
        span = (2.0, 5.0)
        if '--seconds' in argv:
            a, b = argv[argv.index('--seconds') + 1].split(':')
            span = (float(a), float(b))
        check_ending(path, span, checks)
    elif mode == 'stats':
        stats(path)
        return 0
    else:
        print(__doc__)
        return 2
    return 1 if checks.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
