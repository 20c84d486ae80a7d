"""What python3's zipfile reads in an archive, and small archives for the reader's tests.

read <archive> <out.json>   lists and extracts every entry with zipfile; writes
                            {"error": text or null, "entries": [{"dir", "sha256" or "error"}]}
make <fixture> <archive>    writes one of the FIXTURES below (most of them broken on purpose,
                            so they are put together byte by byte)
"""
import hashlib
import json
import struct
import sys
import zipfile
import zlib


def read(archive, out):
    result = {"error": None, "entries": []}
    try:
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                entry = {"dir": info.is_dir()}
                try:
                    entry["sha256"] = hashlib.sha256(z.read(info)).hexdigest()
                except Exception as e:  # any refusal counts, whatever its class
                    entry["error"] = "%s: %s" % (type(e).__name__, e)
                result["entries"].append(entry)
    except Exception as e:
        result["error"] = "%s: %s" % (type(e).__name__, e)
    with open(out, "w") as f:
        json.dump(result, f)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def entry(name, data, method=0, host=0, flags=0, csize=None, usize=None, offset=None, zip64=None, packed=None):
    """One entry; csize/usize/offset override what the central header says, zip64 lists
    (field, value) pairs moved into a Zip64 extra field ("usize", "csize", "offset")."""
    return dict(name=name, data=data, method=method, host=host, flags=flags, csize=csize, usize=usize,
                offset=offset, zip64=zip64 or [], packed=packed)


def build(entries, prefix=b"", count=None, zip64_end=False):
    out = bytearray(prefix)
    central = bytearray()
    for e in entries:
        packed = e["packed"] if e["packed"] is not None else (deflate(e["data"]) if e["method"] == 8 else e["data"])
        crc = zlib.crc32(e["data"])
        offset = len(out) - len(prefix)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0x5A21, crc, len(packed),
                           len(e["data"]), len(e["name"]), 0) + e["name"] + packed
        values = {"usize": len(e["data"]) if e["usize"] is None else e["usize"],
                  "csize": len(packed) if e["csize"] is None else e["csize"],
                  "offset": offset if e["offset"] is None else e["offset"]}
        extra = b""
        moved = dict(e["zip64"])
        for field in ("usize", "csize", "offset"):
            if field in moved:
                extra += struct.pack("<Q", moved[field])
                values[field] = 0xFFFFFFFF
        if extra:
            extra = struct.pack("<HH", 1, len(extra)) + extra
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (e["host"] << 8) | 20, 20, e["flags"], e["method"],
                               0, 0x5A21, crc, values["csize"], values["usize"], len(e["name"]), len(extra), 0, 0, 0,
                               0, values["offset"]) + e["name"] + extra
    dir_offset = len(out) - len(prefix)
    out += central
    n = len(entries) if count is None else count
    if zip64_end:
        z64_pos = len(out) - len(prefix)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central), dir_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, z64_pos, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), dir_offset, 0)
    return bytes(out)


def made_by_python(path, *members):
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in members:
            z.writestr(name, data, compress_type=method)


HUGE = 2**63 - 1
FIXTURES = {
    # Sizes and offsets beyond the archive or beyond any bound; the last entry is sound.
    "bounds": lambda: build([
        entry(b"csize-zip64.txt", b"hello", zip64=[("csize", HUGE)]),
        entry(b"usize-zip64.txt", b"hello", zip64=[("usize", HUGE)]),
        entry(b"offset-zip64.txt", b"hello", zip64=[("offset", HUGE)]),
        entry(b"usize-deflated.txt", b"hello", method=8, zip64=[("usize", HUGE)]),
        entry(b"csize-beyond.txt", b"hello", csize=0x7FFFFFF0),
        entry(b"offset-beyond.txt", b"hello", offset=0x7FFFFFF0),
        entry(b"stored-sizes-differ.txt", b"hello", usize=4),
        entry(b"sound.txt", b"sound data"),
    ]),
    # The end record counts one entry fewer than the directory holds.
    "undercount": lambda: build([entry(b"a.txt", b"first"), entry(b"b.txt", b"second"),
                                 entry(b"c.txt", b"third", method=8)], count=2),
    "overcount": lambda: build([entry(b"a.txt", b"first"), entry(b"b.txt", b"second")], count=3),
    # Zip64 end records while the end record holds the real values.
    "zip64-optional": lambda: build([entry(b"a.txt", b"first"), entry(b"b.txt", b"second", method=8)],
                                    zip64_end=True),
    # Names in code page 437 whose characters Windows-1252 lacks, and names that normalise to one.
    "cp437-names": lambda: build([
        entry(b"\xb0.txt", b"light shade"),
        entry(b"\xb1.txt", b"medium shade"),
        entry(b"\x14.txt", b"pilcrow"),
        entry(b"\xf4.txt", b"top half integral"),
        entry(b"caf\x82.txt", b"e acute"),
    ]),
    "same-names": lambda: build([
        entry(b"a.txt", b"first a"),
        entry(b"a.txt", b"second a"),
        entry(b"dir/x.txt", b"slash"),
        entry(b"dir\\x.txt", b"backslash"),
        entry(b"C:dir/x.txt", b"drive"),
        entry(b"sub/", b""),
        entry(b"sub/", b""),
        entry(b"sub", b"file named like the folder"),
        entry(b"other.txt", b"other"),
    ]),
    # Deflated data longer or shorter than the declared size.
    "declared-smaller": lambda: build([entry(b"bomb.bin", bytes(262150), method=8, usize=10),
                                       entry(b"ok.txt", b"fine")]),
    "declared-larger": lambda: build([entry(b"short.bin", b"ten bytes!", method=8, usize=100),
                                      entry(b"ok.txt", b"fine")]),
    # A prefix before the archive whose offsets do not count it.
    "prefix": lambda: build([entry(b"a.txt", b"first")], prefix=b"#!/bin/sh\nexit 0\n" + bytes(100)),
}


def make(name, path):
    if name == "methods":
        made_by_python(path, ("stored.txt", b"stored data", zipfile.ZIP_STORED),
                       ("bzip2.txt", b"bzip2 data" * 50, zipfile.ZIP_BZIP2),
                       ("deflated.txt", b"deflated data" * 50, zipfile.ZIP_DEFLATED),
                       ("lzma.txt", b"lzma data" * 50, zipfile.ZIP_LZMA),
                       ("last.txt", b"last", zipfile.ZIP_STORED))
        return
    with open(path, "wb") as f:
        f.write(FIXTURES[name]())


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])
