#!/usr/bin/env python3
"""Writes the updater tests' archives into OUT: one good update and the hostile ones.

Usage: make_archives.py OUT
"""

import io
import os
import random
import sys
import tarfile

out = sys.argv[1]
NEW = b"#!/bin/sh\necho new\n"


def member(name, kind=tarfile.REGTYPE, data=b"", mode=0o755, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    if kind in (tarfile.CHRTYPE, tarfile.BLKTYPE):
        info.devmajor, info.devminor = 1, 3
    return info, (io.BytesIO(data) if kind == tarfile.REGTYPE else None)


def write(name, members, mode="w:gz"):
    with tarfile.open(os.path.join(out, name), mode) as tar:
        for info, data in members:
            tar.addfile(info, data)


write("good.tar.gz", [member("tintaver-0.7.7", tarfile.DIRTYPE), member("tintaver-0.7.7/README", data=b"notes\n", mode=0o644),
                      member("tintaver-0.7.7/tintaver", data=NEW)])
write("setuid.tar.gz", [member("tintaver", data=NEW, mode=0o4755)])
write("dotdot.tar.gz", [member("../x", data=b"x")])
write("absolute.tar.gz", [member("/x", data=b"x")])
write("symlink.tar.gz", [member("a", tarfile.SYMTYPE, link=".."), member("a/x", data=b"x")])
write("hardlink.tar.gz", [member("tintaver", data=NEW), member("b", tarfile.LNKTYPE, link="tintaver")])
write("device.tar.gz", [member("null", tarfile.CHRTYPE)])
write("fifo.tar.gz", [member("pipe", tarfile.FIFOTYPE)])
write("bomb.tar.gz", [member("tintaver", data=bytes(4 << 20))])
write("crowd.tar.gz", [member(f"f{i}", data=b"x", mode=0o644) for i in range(40)])
write("nobinary.tar.gz", [member("other", data=NEW)])
# Incompressible, so that the archive spans several of the download's 8 KiB chunks.
write("several_chunks.tar.gz", [member("tintaver", data=NEW + random.Random(7).randbytes(64 << 10))])
# The good update as a plain tar, without the gzip compression the update names.
write("plain.tar.gz", [member("tintaver", data=NEW)], mode="w")
