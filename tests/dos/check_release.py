#!/usr/bin/env python3
"""Checks the DOS release archive as a DOS user and the scene expect it.

usage: check_release.py INTRO.ZIP --com INTRO.COM --memory-kb N --readme README.md

The archive holds exactly INTRO.COM (the build's own), FILE_ID.DIZ (at most
10 lines of at most 45 characters, plain ASCII), README.TXT (code page 437,
CR LF line ends), DOSBOX.CNF (the cycles, the OPL2) and COPYING; names fit
DOS (8.3, upper case), entries are deflated or stored (what PKUNZIP 2.04g
reads). Every text that gives the memory figure gives the program's own, the
repository's README.md too. Exit status 0 when every check passes.
"""
import re
import sys
import zipfile

from check_intro import Checks  # beside this script

EXPECTED = ['INTRO.COM', 'FILE_ID.DIZ', 'README.TXT', 'DOSBOX.CNF', 'COPYING']


def crlf_only(data):
    return data.count(b'\n') == data.count(b'\r\n') and data.count(b'\r') == data.count(b'\r\n')


def figures(text):
    return set(int(n) for n in re.findall(r'(\d+) KB', text))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    args = dict(zip(argv[2::2], argv[3::2]))
    checks = Checks()
    kb = int(args['--memory-kb'])
    with zipfile.ZipFile(argv[1]) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        checks.check("the archive holds INTRO.COM, FILE_ID.DIZ, README.TXT, DOSBOX.CNF, COPYING",
                     sorted(names) == sorted(EXPECTED), ', '.join(names))
        dos_names = all(re.fullmatch(r'[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?', n) for n in names)
        checks.check("DOS file names (8.3, upper case, no folders)", dos_names)
        methods = {i.filename: i.compress_type for i in infos}
        checks.check("entries deflated or stored", all(m in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED)
                                                      for m in methods.values()))
        member = {n: z.read(n) for n in names}
    checks.check("INTRO.COM is the build's own", member.get('INTRO.COM') == open(args['--com'], 'rb').read())

    diz = member.get('FILE_ID.DIZ', b'')
    lines = diz.decode('latin-1').rstrip('\r\n').split('\r\n')
    checks.check("FILE_ID.DIZ: plain ASCII, CR LF", all(32 <= b < 127 or b in (10, 13) for b in diz) and crlf_only(diz))
    checks.check("FILE_ID.DIZ: at most 10 lines", 0 < len(lines) <= 10, f"{len(lines)} lines")
    widest = max((len(l) for l in lines), default=0)
    checks.check("FILE_ID.DIZ: at most 45 characters a line", widest <= 45, f"widest {widest}")

    readme = member.get('README.TXT', b'')
    try:
        readme_text = readme.decode('cp437')
        cp437 = True
    except UnicodeDecodeError:
        readme_text, cp437 = '', False
    checks.check("README.TXT: code page 437, CR LF line ends", cp437 and crlf_only(readme))
    checks.check("README.TXT says how to run it in DOSBox", 'dosbox -conf DOSBOX.CNF INTRO.COM' in readme_text)
    widest = max((len(l) for l in readme_text.split('\r\n')), default=0)
    checks.check("README.TXT: lines fit an 80-column screen", widest < 80, f"widest {widest}")

    conf = member.get('DOSBOX.CNF', b'').decode('latin-1')
    settings = {m.group(1).strip().lower(): m.group(2).strip().lower()
                for m in re.finditer(r'^\s*([a-z]+)\s*=\s*(.*?)\s*$', conf, re.M)}
    fixed = re.fullmatch(r'fixed (\d+)', settings.get('cycles', ''))
    checks.check("DOSBOX.CNF: cycles fixed at a 486-class figure (15000 to 40000)",
                 bool(fixed) and 15000 <= int(fixed.group(1)) <= 40000, settings.get('cycles', 'none'))
    checks.check("DOSBOX.CNF: oplmode=opl2", settings.get('oplmode') == 'opl2')
    checks.check("COPYING: the GNU General Public License", b'GNU GENERAL PUBLIC LICENSE' in member.get('COPYING', b''))

    texts = {'FILE_ID.DIZ': diz.decode('latin-1'), 'README.TXT': readme_text,
             'README.md': open(args['--readme'], encoding='utf-8').read()}
    for name, text in texts.items():
        found = figures(text)
        checks.check(f"{name} gives the program's memory figure, {kb} KB, and no other", found == {kb},
                     f"figures found: {sorted(found)}")
    return 1 if checks.failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
