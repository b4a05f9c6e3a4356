#!/usr/bin/env python3
"""Writes a PNG's picture data beside it (NAME.picture: its data chunks inflated, each
row's filter byte and filtered samples), so that two PNGs of one picture compare equal
whatever compressor wrote them. Usage: png_picture_data.py FILE.png ..."""
import struct
import sys
import zlib

for path in sys.argv[1:]:
    data = open(path, "rb").read()
    at, stream = 8, b""
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == b"IDAT":
            stream += data[at + 8:at + 8 + n]
        at += 12 + n
    open(path[:-len(".png")] + ".picture", "wb").write(zlib.decompress(stream))
