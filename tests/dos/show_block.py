#!/usr/bin/env python3
"""Damages the show content block of a copy of the DOS program, as a user's
download may be damaged: the block is found by its marker (exactly once) and
its header read as the program reads it (shell/show_content.h).

usage: show_block.py PROGRAM OUT flip-payload|wrong-length
  flip-payload  one bit of one byte of the message flipped: the checksum fails
  wrong-length  the message's length one more than it is: the lengths no
                longer add up
"""
import struct
import sys

MARKER = b'FLAMEMIX'
HEADER = 18


def main(argv):
    if len(argv) != 4 or argv[3] not in ('flip-payload', 'wrong-length'):
        print(__doc__)
        return 2
    program = bytearray(open(argv[1], 'rb').read())
    at = program.find(MARKER)
    if at < 0 or program.find(MARKER, at + 1) >= 0:
        print(f"show_block.py: {argv[1]} has {program.count(MARKER)} blocks, not one", file=sys.stderr)
        return 1
    payload = at + HEADER
    title = program[payload]
    message_length_at = payload + 1 + title
    if argv[3] == 'flip-payload':
        program[message_length_at + 2 + 5] ^= 0x04
    else:
        (length,) = struct.unpack_from('<H', program, message_length_at)
        struct.pack_into('<H', program, message_length_at, length + 1)
    open(argv[2], 'wb').write(program)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
