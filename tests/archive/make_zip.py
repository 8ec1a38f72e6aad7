#!/usr/bin/python3
"""Writes a ZIP archive of a folder with Python's zipfile, as the archive tests ask for.

Usage: make_zip.py KIND ARCHIVE FOLDER
Kinds: deflated, stored, zip64 (ZIP64 records and fields throughout), descriptors (written to
a stream that cannot seek: sizes after the data), gbk (a name in code page 936 without the
UTF-8 flag), bad-crc-stored, bad-crc-deflated, truncated, escaping, symlink, overlapping (two
records for one local header), renamed-local (a local header naming another file), local-size (a local header whose
compressed size differs from the central record's), large
(one entry of 64 MiB and a byte, deflated to little).
"""

import os
import struct
import sys
import zipfile

CENTRAL = b"PK\x01\x02"


def members(folder):
    """(name in the archive, path or None for a folder), folders before their files."""
    found = []
    for root, folders, files in os.walk(folder):
        folders.sort()
        relative = os.path.relpath(root, folder)
        if relative != ".":
            found.append((relative.replace(os.sep, "/") + "/", None))
        for name in sorted(files):
            path = os.path.join(root, name)
            found.append((os.path.relpath(path, folder).replace(os.sep, "/"), path))
    return found


def write(archive, folder, compression=zipfile.ZIP_DEFLATED, zip64=False):
    with zipfile.ZipFile(archive, "w", compression) as out:
        for name, path in members(folder):
            if path is None:
                out.writestr(zipfile.ZipInfo(name), b"")
            else:
                info = zipfile.ZipInfo.from_file(path, name)
                info.compress_type = compression
                with open(path, "rb") as f, out.open(info, "w", force_zip64=zip64) as entry:
                    entry.write(f.read())


class Unseekable:
    def __init__(self, target):
        self.target = target

    def write(self, data):
        return self.target.write(data)

    def flush(self):
        self.target.flush()


def central_records(data):
    """Offsets of the central directory records."""
    at = data.find(CENTRAL)
    while at != -1:
        yield at
        at = data.find(CENTRAL, at + 1)


def patch(archive, change):
    with open(archive, "rb") as f:
        data = bytearray(f.read())
    change(data)
    with open(archive, "wb") as f:
        f.write(data)


def first_data(data):
    """The offset of the first entry's data and its compressed size."""
    name_length, extra_length = struct.unpack_from("<HH", data, 26)
    (stored_size,) = struct.unpack_from("<I", data, 18)
    return 30 + name_length + extra_length, stored_size


def main():
    kind, archive, folder = sys.argv[1:4]
    if kind == "deflated":
        write(archive, folder)
    elif kind == "stored":
        write(archive, folder, zipfile.ZIP_STORED)
    elif kind == "zip64":
        # Every size, offset and count past these limits takes its ZIP64 form.
        zipfile.ZIP64_LIMIT = 0
        zipfile.ZIP_FILECOUNT_LIMIT = 0
        write(archive, folder, zip64=True)
    elif kind == "descriptors":
        with open(archive, "wb") as target:
            with zipfile.ZipFile(Unseekable(target), "w", zipfile.ZIP_DEFLATED) as out:
                for name, path in members(folder):
                    if path is not None:
                        with open(path, "rb") as f, out.open(name, "w") as entry:
                            entry.write(f.read())
    elif kind == "gbk":
        # zipfile flags every name that is not ASCII as UTF-8: a placeholder of the same
        # length is written, then its bytes are replaced.
        stored = "字体.ttf".encode("gbk")
        placeholder = b"x" * (len(stored) - 4) + b".ttf"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            out.write(os.path.join(folder, "alpha.ttf"), placeholder.decode())
        patch(archive, lambda data: data.__setitem__(
            slice(None), data.replace(placeholder, stored)))
    elif kind in ("bad-crc-stored", "bad-crc-deflated"):
        write(archive, folder,
              zipfile.ZIP_STORED if kind == "bad-crc-stored" else zipfile.ZIP_DEFLATED)

        def corrupt(data):
            if kind == "bad-crc-stored":
                at, size = first_data(data)
                data[at + size // 2] ^= 0x01
            else:
                # The CRC-32 both headers of the first entry give.
                data[14] ^= 0x01
                data[next(central_records(data)) + 16] ^= 0x01
        patch(archive, corrupt)
    elif kind == "truncated":
        write(archive, folder)
        os.truncate(archive, os.path.getsize(archive) // 2)
    elif kind == "escaping":
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            source = os.path.join(folder, "alpha.ttf")
            for name in ("../evil.ttf", "/abs/evil.ttf", "ok.ttf", "sub/../../evil2.ttf"):
                out.write(source, name)
    elif kind == "symlink":
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            link = zipfile.ZipInfo("link.ttf")
            link.create_system = 3
            link.external_attr = 0o120777 << 16
            out.writestr(link, "/etc/passwd")
            out.write(os.path.join(folder, "alpha.ttf"), "font.ttf")
    elif kind == "overlapping":
        write(archive, folder, zipfile.ZIP_STORED)

        def overlap(data):
            records = list(central_records(data))
            (first,) = struct.unpack_from("<I", data, records[0] + 42)
            struct.pack_into("<I", data, records[-1] + 42, first)
        patch(archive, overlap)
    elif kind == "renamed-local":
        write(archive, folder, zipfile.ZIP_STORED)
        patch(archive, lambda data: data.__setitem__(30, ord("z")))
    elif kind == "local-size":
        write(archive, folder)
        patch(archive, lambda data: struct.pack_into(
            "<I", data, 18, struct.unpack_from("<I", data, 18)[0] + 1))
    elif kind == "large":
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as out:
            out.writestr("large.bin", bytes((64 << 20) + 1))
    else:
        sys.exit("unknown kind " + kind)


main()
