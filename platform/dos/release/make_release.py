#!/usr/bin/env python3
"""Builds the DOS release archive: the program, FILE_ID.DIZ, README.TXT, the
DOSBox settings and the licence, in a ZIP that PKUNZIP 2.04g and later read
(deflate, MS-DOS file names and attributes, no extra fields). Texts go in with
CR LF line ends in code page 437; @PROGRAM@ in them is the program's name (the
.COM's, without the extension), @VERSION@ the version, @MEMORY_KB@ the memory
figure of the linked program (its __memory_kb, the one its message gives).

With --remix-template DIR it also fills the folder a remix's archive is made
from (amdtool remix, the maker page): the same five files, finished but for
the remix's title. There the first lines of FILE_ID.DIZ and README.TXT name
the remix, with @TITLE@ where its title goes (code page 437 bytes, at most
TITLE_MAX characters); the tools write the title in and the remix's block
into the program.

usage: make_release.py --com FLAME.COM --elf FLAME.elf --nm NM --version V
                       --licence COPYING --release-dir DIR --out FLAME.ZIP
                       [--remix-template DIR]
The archive's date is SOURCE_DATE_EPOCH when set, else the program's.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

DIZ_LINES = 10
DIZ_WIDTH = 45
# TYPE README.TXT on a 25-line screen (DOSBox has no MORE): the command line
# and the prompt after it take two lines. 79 columns: an 80th would wrap.
README_LINES = 23
README_WIDTH = 79
# A remix's title (remix/remix_caps.h) and the first lines that name it.
TITLE = '@TITLE@'
TITLE_MAX = 40
REMIX_DIZ_HEADLINE = TITLE
REMIX_README_HEADLINE = TITLE + ' (a FLAME @VERSION@ remix, GPL 2 or later)'


def fail(message):
    print(f"make_release.py: {message}", file=sys.stderr)
    sys.exit(1)


def memory_kb(nm, elf):
    try:
        symbols = subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        fail(f"cannot list the symbols of {elf} with {nm}: {e}")
    for line in symbols.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == '__memory_kb':
            return int(parts[0], 16)
    fail(f"{elf} has no __memory_kb: link it with platform/dos/intro.ld")


def dos_text(text, name):
    """CR LF line ends, code page 437."""
    lines = text.replace('\r\n', '\n').split('\n')
    try:
        return '\r\n'.join(lines).encode('cp437')
    except UnicodeEncodeError as e:
        fail(f"{name}: a character code page 437 does not have: {e}")


def with_headline(text, headline):
    """The text with its first line replaced."""
    return headline + text[text.index('\n'):] if headline is not None else text


def widest_title(text):
    """The text as the longest title makes it, for the width checks."""
    return text.replace(TITLE, 'W' * TITLE_MAX)


def file_id(template, substitutions, headline=None):
    text = with_headline(fill(template, substitutions), headline)
    lines = widest_title(text).rstrip('\n').split('\n')
    if len(lines) > DIZ_LINES:
        fail(f"FILE_ID.DIZ has {len(lines)} lines; at most {DIZ_LINES}")
    for n, line in enumerate(lines, 1):
        if len(line) > DIZ_WIDTH:
            fail(f"FILE_ID.DIZ line {n} has {len(line)} characters; at most {DIZ_WIDTH}: {line!r}")
        if any(not (32 <= ord(c) < 127) for c in line):
            fail(f"FILE_ID.DIZ line {n} is not plain ASCII: {line!r}")
    return dos_text(text.rstrip('\n') + '\n', 'FILE_ID.DIZ')


def readme(text, headline=None):
    text = with_headline(text, headline)
    lines = widest_title(text).rstrip('\n').split('\n')
    if len(lines) > README_LINES:
        fail(f"README.TXT has {len(lines)} lines; at most {README_LINES}, to fit a screen with TYPE")
    for n, line in enumerate(lines, 1):
        if len(line) > README_WIDTH:
            fail(f"README.TXT line {n} has {len(line)} characters; at most {README_WIDTH}: {line!r}")
    return dos_text(text.rstrip('\n') + '\n', 'README.TXT')


def fill(path, substitutions):
    text = open(path, encoding='utf-8').read()
    for key, value in substitutions.items():
        text = text.replace(f'@{key}@', value)
    left = re.search(r'@[A-Z_0-9]+@', text)
    if left:
        fail(f"{os.path.basename(path)}: {left.group(0)} is no placeholder this script fills")
    return text


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ('--com', '--elf', '--nm', '--version', '--licence', '--release-dir', '--out'):
        p.add_argument(option, required=True)
    p.add_argument('--remix-template')
    a = p.parse_args()
    for path in (a.com, a.elf, a.licence):
        if not os.path.isfile(path):
            fail(f"{path} is missing: build the intro_dos target first")
    program = os.path.basename(a.com)
    substitutions = {'PROGRAM': os.path.splitext(program)[0], 'VERSION': a.version,
                     'MEMORY_KB': str(memory_kb(a.nm, a.elf))}
    here = a.release_dir

    def members(remix):
        diz_headline = REMIX_DIZ_HEADLINE if remix else None
        readme_headline = REMIX_README_HEADLINE.replace('@VERSION@', a.version) if remix else None
        return [
            (program, open(a.com, 'rb').read()),
            ('FILE_ID.DIZ', file_id(os.path.join(here, 'FILE_ID.DIZ.in'), substitutions, diz_headline)),
            ('README.TXT', readme(fill(os.path.join(here, 'README.TXT.in'), substitutions), readme_headline)),
            ('DOSBOX.CNF', dos_text(fill(os.path.join(here, 'DOSBOX.CNF.in'), substitutions), 'DOSBOX.CNF')),
            ('COPYING', dos_text(open(a.licence, encoding='utf-8').read(), 'COPYING')),
        ]

    if a.remix_template:
        write_folder(a.remix_template, members(remix=True))
    write_archive(a, members(remix=False))


def write_folder(folder, members):
    """The folder whole or as it was: filled beside it, then swapped in."""
    temporary = folder.rstrip('/') + '.tmp'
    old = folder.rstrip('/') + '.old'
    try:
        for path in (temporary, old):
            shutil.rmtree(path, ignore_errors=True)
        os.makedirs(temporary)
        for name, data in members:
            with open(os.path.join(temporary, name), 'wb') as f:
                f.write(data)
        if os.path.isdir(folder):
            os.rename(folder, old)
        os.rename(temporary, folder)
        shutil.rmtree(old, ignore_errors=True)
    except OSError as e:
        shutil.rmtree(temporary, ignore_errors=True)
        fail(f"cannot write the remix template {folder}: {e}")
    print(f"{os.path.basename(folder.rstrip('/'))}: {', '.join(n for n, _ in members)}")


def write_archive(a, members):
    stamp = os.environ.get('SOURCE_DATE_EPOCH')
    when = time.localtime(int(stamp) if stamp else os.path.getmtime(a.com))
    # ZIP dates are even seconds from 1980 on.
    date_time = (max(when.tm_year, 1980),) + tuple(when[1:5]) + (when.tm_sec // 2 * 2,)
    temporary = a.out + '.tmp'
    try:
        with zipfile.ZipFile(temporary, 'w') as archive:
            for name, data in members:
                info = zipfile.ZipInfo(name, date_time)
                info.create_system = 0          # MS-DOS
                info.external_attr = 0x20       # the archive attribute
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data, compresslevel=9)
        os.replace(temporary, a.out)
    except OSError as e:
        if os.path.exists(temporary):
            os.unlink(temporary)
        fail(f"cannot write {a.out}: {e}")
    print(f"{os.path.basename(a.out)}: {', '.join(n for n, _ in members)} ({os.path.getsize(a.out)} bytes)")


if __name__ == '__main__':
    main()
