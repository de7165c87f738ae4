#!/usr/bin/env python3
"""The DOS programs' memory budget: what each .COM takes of its 64 KB segment.

usage: check_memory_budget.py --nm NM --doc architecture.md PROGRAM.COM...

Each PROGRAM.COM is read with the ELF linked beside it (PROGRAM.elf): intro.ld
leaves the budget in it as absolute symbols, so the figures here are the ones
the link check and the start-up check used. Prints, for each program, its
file size, .bss, stack and free bytes (from the top of the stack up to FFF0h),
then checks:
  - every program keeps at least its reserve (__free_reserve) free;
  - the section "DOS memory budget" of the doc gives the stack, the reserve
    and the far memory the programs were linked with.
Exit status 0 when every check passes.
"""
import os
import re
import subprocess
import sys

from check_intro import Checks  # beside this script

SYMBOLS = ('__bss_start', '__bss_end', '__stack_size', '__stack_top', '__segment_end', '__segment_free',
           '__free_reserve', '__far_paragraphs', '__far_blocks', '__memory_kb')


def usage():
    sys.exit(__doc__.strip().split('\n\n')[1])


def linked_figures(nm, elf):
    try:
        out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        sys.exit(f"check_memory_budget.py: cannot read {elf} with {nm}: {e}")
    values = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] in SYMBOLS:
            values[parts[2]] = int(parts[0], 16)
    missing = [s for s in SYMBOLS if s not in values]
    if missing:
        sys.exit(f"check_memory_budget.py: {elf} lacks {', '.join(missing)}: link it with platform/dos/intro.ld")
    return values


def spaced(n):
    return f"{n:,}".replace(',', ' ')


def budget_section(text):
    start = text.find('\n## DOS memory budget')
    if start < 0:
        return None
    end = text.find('\n## ', start + 1)
    return text[start:end if end > 0 else len(text)]


def doc_figure(section, pattern):
    """The number in the section's sentence that matches `pattern` (its group
    1; digits may be grouped with spaces), or None."""
    m = re.search(pattern, re.sub(r'\s+', ' ', section))
    return int(m.group(1).replace(' ', '')) if m else None


def main(argv):
    args = {'--nm': None, '--doc': None}
    programs = []
    i = 0
    while i < len(argv):
        if argv[i] in args and i + 1 < len(argv):
            args[argv[i]] = argv[i + 1]
            i += 2
        elif argv[i].startswith('-'):
            usage()
        else:
            programs.append(argv[i])
            i += 1
    if not programs or None in args.values():
        usage()

    checks = Checks()
    rows = []
    for com in programs:
        name = os.path.basename(com)
        figures = linked_figures(args['--nm'], os.path.splitext(com)[0] + '.elf')
        figures['file'] = os.path.getsize(com)
        rows.append((name, figures))

    print(f"{'program':<12} {'file':>8} {'.bss':>8} {'stack':>8} {'free':>8}   (bytes of the segment up to FFF0h)")
    for name, f in rows:
        print(f"{name:<12} {spaced(f['file']):>8} {spaced(f['__bss_end'] - f['__bss_start']):>8} "
              f"{spaced(f['__stack_size']):>8} {spaced(f['__segment_free']):>8}")
    print(f"memory figure: {rows[0][0]} needs {rows[0][1]['__memory_kb']} KB free "
          f"(far memory: {spaced(rows[0][1]['__far_paragraphs'])} paragraphs in {rows[0][1]['__far_blocks']} blocks)")

    for name, f in rows:
        reserve = f['__free_reserve']
        kept = reserve > 0 and f['__segment_free'] >= reserve
        checks.check(f"{name} keeps {spaced(f['__segment_free'])} bytes free, the reserve is {spaced(reserve)}", kept,
                     '' if kept else
                     "move a large table out of the segment into far memory beside the work buffer, or shrink "
                     "what grew (docs/architecture.md, DOS memory budget); the reserve itself is "
                     "INTRO_DOS_FREE_RESERVE_BYTES in platform/dos/CMakeLists.txt")

    text = open(args['--doc'], encoding='utf-8').read()
    section = budget_section(text)
    if section is None:
        checks.check(f"{args['--doc']} has a section \"DOS memory budget\"", False)
    else:
        first = rows[0][1]
        stated = {
            'stack': (doc_figure(section, r'a stack of (\d+) KB'), first['__stack_size'] // 1024, 'KB'),
            'reserve': (doc_figure(section, r'a reserve of (\d+) KB'), first['__free_reserve'] // 1024, 'KB'),
            'far memory': (doc_figure(section, r'(\d[\d ]*) paragraphs of far memory'), first['__far_paragraphs'],
                           'paragraphs'),
        }
        for what, (found, linked, unit) in stated.items():
            checks.check(f"the doc gives the {what} the programs were linked with ({spaced(linked)} {unit})",
                         found == linked, '' if found == linked else
                         f"it says {found}" if found is not None else "no figure found")
    print(f"memory budget: {'all checks passed' if not checks.failed else f'{checks.failed} failed'}")
    return 1 if checks.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
