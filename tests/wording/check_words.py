#!/usr/bin/env python3
"""Fails when a built program holds a user-facing word of another platform.

    check_words.py BINARY... -- PATTERN...

The texts are the runs of printable characters in the read-only data of each ELF file, read
both as single bytes (plain C++ literals) and as UTF-16LE (QStringLiteral keeps its text in
that form). Each pattern is a regular expression over one such text. Every hit is printed.
"""
import re
import struct
import sys


def read_only_data(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise SystemExit(f"{path}: not a 64-bit ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = sections[shstrndx][4]
    chunks = []
    for name, _type, _flags, _addr, offset, size in sections:
        end = data.index(b"\0", names_offset + name)
        if data[names_offset + name:end].decode() in (".rodata", ".data.rel.ro"):
            chunks.append(data[offset:offset + size])
    return b"\0".join(chunks)


def texts(blob):
    # Four characters at least: the addresses that .data.rel.ro holds have three printable bytes
    # at most (the program is far smaller than 0x20000000 bytes), and could read as a word.
    for run in re.finditer(rb"[\x20-\x7e]{4,}", blob):
        yield run.group().decode("ascii")
    for run in re.finditer(rb"(?:[\x20-\x7e]\x00){3,}", blob):
        yield run.group().decode("utf-16-le")


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    binaries, patterns = argv[:split], [re.compile(p) for p in argv[split + 1:]]
    found = 0
    for binary in binaries:
        for text in texts(read_only_data(binary)):
            for pattern in patterns:
                if pattern.search(text):
                    print(f"{binary}: {pattern.pattern!r} in {text!r}")
                    found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
