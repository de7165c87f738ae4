#!/usr/bin/python3
"""Copies one of the page's scripts into the built page without its comment lines.

    ship_script.py SOURCE.js OUTPUT.js

A line that holds only a // comment goes (outside template literals, whose
lines are text); everything else is copied as it is. The page's size budget
counts what a visitor downloads; the comments stay in the source archive
beside the page. The output appears whole or not at all.
"""

import os
import sys
import tempfile


def without_comment_lines(text):
    kept = []
    in_template = False
    for line in text.splitlines(keepends=True):
        if not in_template and line.lstrip().startswith("//"):
            continue
        kept.append(line)
        # Backticks not escaped open or close a template literal.
        escaped = False
        for char in line:
            if escaped:
                escaped = False
            elif char == "\\":
                escaped = True
            elif char == "`":
                in_template = not in_template
    return "".join(kept)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ship_script.py SOURCE.js OUTPUT.js")
    source, output = sys.argv[1:]
    try:
        with open(source, encoding="utf-8") as f:
            text = f.read()
    except OSError as error:
        sys.exit("ship_script.py: cannot read %s: %s" % (source, error.strerror))
    folder = os.path.dirname(os.path.abspath(output))
    fd, part = tempfile.mkstemp(dir=folder, prefix=".part-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(without_comment_lines(text))
        os.replace(part, output)
    except BaseException:
        os.unlink(part)
        raise


if __name__ == "__main__":
    main()
