#!/usr/bin/env python3
"""Checks the DOS release archive as a DOS user and the scene expect it.

usage: check_release.py FLAME.ZIP --com FLAME.COM --memory-kb N --readme README.md
       check_release.py REMIX.ZIP --com FLAME.COM --title TITLE

The archive holds exactly the program (the build's own, under its name),
FILE_ID.DIZ (at most 10 lines of at most 45 characters, plain ASCII, the
AdLib said to be optional), README.TXT (code page 437, CR LF line ends, one
screen: TYPE README.TXT shows it whole on 25 lines, DOSBox having no MORE),
DOSBOX.CNF (the cycles, the OPL2, the program's name) and COPYING; names fit
DOS (8.3, upper case), entries are deflated or stored (what PKUNZIP 2.04g
reads). Every text that gives the memory figure gives the program's own, the
repository's README.md too.

With --title, a remix's archive (amdtool remix): the same files, its program
the build's own but for its show content block, which holds the remix's
title, FILE_ID.DIZ's first line and README.TXT's the title (code page 437),
no placeholder left. Exit status 0 when every check passes.
"""
import os
import re
import sys
import zipfile

from check_intro import Checks  # beside this script

TEXTS = ['FILE_ID.DIZ', 'README.TXT', 'DOSBOX.CNF', 'COPYING']
# The command line and the prompt after it take two of the screen's 25 lines.
README_LINES = 23


def crlf_only(data):
    return data.count(b'\n') == data.count(b'\r\n') and data.count(b'\r') == data.count(b'\r\n')


def figures(text):
    return set(int(n) for n in re.findall(r'(\d+) KB', text))


MARKER = b'FLAMEMIX'


def check_remix_program(remixed, own, title, program, checks):
    """The build's program but for its block, whose title is the remix's."""
    at = own.find(MARKER)
    capacity = int.from_bytes(own[at + 10:at + 12], 'little') if at >= 0 else 0
    end = at + 18 + capacity
    checks.check(f"{program}: the build's own outside its show content block",
                 at >= 0 and len(remixed) == len(own) and remixed[:at] == own[:at] and remixed[end:] == own[end:])
    checks.check(f"{program}: the block's title is the remix's",
                 remixed[at + 19:at + 19 + remixed[at + 18]] == title if at >= 0 and len(remixed) > at + 18 else False)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    args = dict(zip(argv[2::2], argv[3::2]))
    checks = Checks()
    kb = int(args['--memory-kb']) if '--memory-kb' in args else None
    title = args.get('--title')
    program = os.path.basename(args['--com'])
    expected = [program] + TEXTS
    with zipfile.ZipFile(argv[1]) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        checks.check(f"the archive holds {', '.join(expected)}", sorted(names) == sorted(expected), ', '.join(names))
        dos_names = all(re.fullmatch(r'[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?', n) for n in names)
        checks.check("DOS file names (8.3, upper case, no folders)", dos_names)
        methods = {i.filename: i.compress_type for i in infos}
        checks.check("entries deflated or stored", all(m in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED)
                                                      for m in methods.values()))
        member = {n: z.read(n) for n in names}
    own = open(args['--com'], 'rb').read()
    if title is None:
        checks.check(f"{program} is the build's own", member.get(program) == own)
    else:
        check_remix_program(member.get(program, b''), own, title.encode('cp437'), program, checks)
        for name in TEXTS:
            checks.check(f"{name}: no placeholder left", b'@TITLE@' not in member.get(name, b''))

    diz = member.get('FILE_ID.DIZ', b'')
    lines = diz.decode('cp437').rstrip('\r\n').split('\r\n')
    if title is not None:
        checks.check("FILE_ID.DIZ: the remix's title on its first line", lines[0] == title, lines[0])
    ascii_part = diz[len(title.encode('cp437')):] if title is not None else diz
    checks.check("FILE_ID.DIZ: plain ASCII" + (" after the title" if title is not None else "") + ", CR LF",
                 all(32 <= b < 127 or b in (10, 13) for b in ascii_part) and crlf_only(diz))
    checks.check("FILE_ID.DIZ: at most 10 lines", 0 < len(lines) <= 10, f"{len(lines)} lines")
    widest = max((len(l) for l in lines), default=0)
    checks.check("FILE_ID.DIZ: at most 45 characters a line", widest <= 45, f"widest {widest}")
    diz_text = ' '.join(lines)
    checks.check("FILE_ID.DIZ: the AdLib is said to be optional",
                 'AdLib' in diz_text and re.search(r'AdLib[^.;]*optional|optional[^.;]*AdLib', diz_text) is not None,
                 diz_text)

    readme = member.get('README.TXT', b'')
    try:
        readme_text = readme.decode('cp437')
        cp437 = True
    except UnicodeDecodeError:
        readme_text, cp437 = '', False
    checks.check("README.TXT: code page 437, CR LF line ends", cp437 and crlf_only(readme))
    checks.check("README.TXT says how to run it in DOSBox", f'dosbox -conf DOSBOX.CNF {program}' in readme_text)
    readme_lines = readme_text.rstrip('\r\n').split('\r\n')
    if title is not None:
        checks.check("README.TXT: the remix's title first", readme_lines[0].startswith(title), readme_lines[0])
    widest = max((len(l) for l in readme_lines), default=0)
    checks.check("README.TXT: lines fit an 80-column screen without wrapping", widest < 80, f"widest {widest}")
    checks.check(f"README.TXT: one screen with TYPE (at most {README_LINES} lines)",
                 len(readme_lines) <= README_LINES, f"{len(readme_lines)} lines")
    stem = os.path.splitext(program)[0]
    checks.check(f"README.TXT tells to type {stem}, and of /U and /?",
                 f'Type {stem}' in readme_text and f'{stem} /U' in readme_text and f'{stem} /?' in readme_text)

    conf = member.get('DOSBOX.CNF', b'').decode('latin-1')
    settings = {m.group(1).strip().lower(): m.group(2).strip().lower()
                for m in re.finditer(r'^\s*([a-z]+)\s*=\s*(.*?)\s*$', conf, re.M)}
    fixed = re.fullmatch(r'fixed (\d+)', settings.get('cycles', ''))
    checks.check("DOSBOX.CNF: cycles fixed at a 486-class figure (15000 to 40000)",
                 bool(fixed) and 15000 <= int(fixed.group(1)) <= 40000, settings.get('cycles', 'none'))
    checks.check("DOSBOX.CNF: oplmode=opl2", settings.get('oplmode') == 'opl2')
    checks.check(f"DOSBOX.CNF says how to run {program} with it", f'dosbox -conf DOSBOX.CNF {program}' in conf)
    checks.check("COPYING: the GNU General Public License", b'GNU GENERAL PUBLIC LICENSE' in member.get('COPYING', b''))

    texts = {'FILE_ID.DIZ': diz.decode('cp437'), 'README.TXT': readme_text}
    if '--readme' in args:
        texts['README.md'] = open(args['--readme'], encoding='utf-8').read()
    for name, text in texts.items() if kb is not None else ():
        found = figures(text)
        checks.check(f"{name} gives the program's memory figure, {kb} KB, and no other", found == {kb},
                     f"figures found: {sorted(found)}")
    return 1 if checks.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
