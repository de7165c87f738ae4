#!/usr/bin/env python3
"""What a watcher sees of the show in a video: the share of displayed frames
that show a word, and the period of the cube's sideways swing.

usage: show_figures.py --fps F [--palette] [--skip SECONDS] [--seconds S] FILE|-

FILE holds the frames one after the other: 64 000 palette indices each
(intro-capture --raw), or with --palette 64 000 indices and a 1024-byte
palette (ffmpeg's rawvideo pal8, as DOSBox's ZMBV captures decode). F is the
display rate of the frames (DOSBox's captures: one frame per VGA refresh).
Prints one line: frames, word share in per cent, swing period in seconds.

A frame shows a word when 50 or more pixels are above index 24: words are
drawn in 49, while the cube's dots (25) and the dot field's blur to 12 and
less. The swing is the camera's sideways sine (251.3 frames of the show a
period); it moves the cube and its shadows, so the centre of the lit pixels
in the lower half swings with it. Its period comes from the first peak of
the centre's autocorrelation after its first dip below zero.
"""
import argparse
import sys

WIDTH, HEIGHT = 320, 200
PIXELS = WIDTH * HEIGHT
WORD_INDEX = 24
WORD_PIXELS = 50


def frames(stream, frame_bytes):
    while True:
        data = stream.read(frame_bytes)
        if len(data) < frame_bytes:
            return
        yield data[:PIXELS]


def centre_and_word(frame):
    word = sum(1 for v in frame if v > WORD_INDEX) >= WORD_PIXELS
    total = 0
    weight = 0
    lower = frame[PIXELS // 2:]
    for y in range(HEIGHT // 2):
        row = lower[y * WIDTH:(y + 1) * WIDTH]
        for x in range(WIDTH):
            v = row[x]
            if 0 < v <= WORD_INDEX:
                total += x
                weight += 1
    return (total / weight if weight else WIDTH / 2), word


def swing_period(centres):
    n = len(centres)
    mean = sum(centres) / n
    c = [v - mean for v in centres]
    energy = sum(v * v for v in c) or 1.0

    def correlation(lag):
        return sum(c[i] * c[i + lag] for i in range(n - lag)) / energy * n / (n - lag)

    values = [correlation(lag) for lag in range(n * 2 // 3)]
    lag = 1
    while lag < len(values) - 1 and values[lag] > 0:
        lag += 1  # past the first dip below zero
    # The first peak after it, not a later one at twice or three times it.
    best = None
    for k in range(lag, len(values) - 1):
        if values[k] > 0.2 and values[k] >= values[k - 1] and values[k] >= values[k + 1]:
            best = k
            break
    if best is None:
        return None
    a, b, d = values[best - 1], values[best], values[best + 1]
    shift = 0.5 * (a - d) / (a - 2 * b + d) if a - 2 * b + d else 0.0
    return best + shift


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument('file')
    p.add_argument('--fps', type=float, required=True)
    p.add_argument('--palette', action='store_true')
    p.add_argument('--skip', type=float, default=0.0)
    p.add_argument('--seconds', type=float, default=None)
    a = p.parse_args(argv[1:])
    stream = sys.stdin.buffer if a.file == '-' else open(a.file, 'rb')
    frame_bytes = PIXELS + (1024 if a.palette else 0)
    skip = round(a.skip * a.fps)
    limit = round(a.seconds * a.fps) if a.seconds else None
    centres, words = [], 0
    for i, frame in enumerate(frames(stream, frame_bytes)):
        if i < skip:
            continue
        if limit is not None and len(centres) == limit:
            break
        centre, word = centre_and_word(frame)
        centres.append(centre)
        words += word
    if len(centres) < 10:
        print("show_figures.py: fewer than 10 frames to look at", file=sys.stderr)
        return 1
    period = swing_period(centres)
    swing = f"{period / a.fps:.2f}" if period else "-"
    print(f"{len(centres)} {100.0 * words / len(centres):.1f} {swing}")
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
