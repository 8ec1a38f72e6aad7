#!/usr/bin/env bash
# Rebuilds the archive corpus of the extraction tests with the tools that make such
# archives in the world: Info-ZIP zip, bsdtar (libarchive), Python's zipfile and make_rar.py
# (a writer of stored RAR 4 archives, a copy of the shared fixtures' one). Run it here:
#   tests/data/corpus/make_corpus.sh
# Needs: zip (Debian "zip"), bsdtar (Debian "libarchive-tools"), python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC SOURCE_DATE_EPOCH=1704164646
stamp=202401020304.06

put() {  # put FONT PATH: a copy of a test font under the path, below $work/src
    mkdir -p "$work/src/$(dirname "$2")"
    cp "$data/$1" "$work/src/$2"
    touch -t "$stamp" "$work/src/$2" "$work/src/$(dirname "$2")"
}
fresh() { rm -rf "$work/src"; mkdir -p "$work/src"; }

# Info-ZIP, as on Linux: a folder tree with a text file beside the fonts.
fresh
put alpha.ttf fonts/alpha.ttf
put beta.ttf fonts/sub/beta.ttf
printf 'read me\n' >"$work/src/fonts/readme.txt"
(cd "$work/src" && rm -f "$here/infozip.zip" && zip -X -q -r "$here/infozip.zip" fonts)

# Info-ZIP under the C locale with a name in code page 936 bytes and no UTF-8 mark, as
# archives from Chinese Windows store them: "微软字体.ttf".
fresh
put alpha.ttf "$(printf '\xce\xa2\xc8\xed\xd7\xd6\xcc\xe5.ttf')"
(cd "$work/src" && rm -f "$here/infozip-cp936.zip" && LC_ALL=C zip -X -q "$here/infozip-cp936.zip" ./*)

# The same, with "\" between folders as some Windows tools write it: "字体\運.ttf" and
# "錦繡.ttf", where the trail bytes of "運" and "錦" are 0x5C ("\") too.
fresh
put alpha.ttf "$(printf '\xd7\xd6\xcc\xe5\x5c\xdf\x5c.ttf')"
put beta.ttf "$(printf '\xe5\x5c\xc0\x43.ttf')"
(cd "$work/src" && rm -f "$here/infozip-cp936-backslash.zip" &&
    LC_ALL=C zip -X -q "$here/infozip-cp936-backslash.zip" ./*)

# bsdtar: UTF-8 names (marked), and the same names converted to code page 936 (unmarked).
fresh
put alpha.ttf "字体/中文.ttf"
put beta.ttf "字体/b.otf"
(cd "$work/src" && rm -f "$here/bsdtar.zip" "$here/bsdtar-cp936.zip" &&
    LC_ALL=C.UTF-8 bsdtar --format zip -cf "$here/bsdtar.zip" 字体 &&
    LC_ALL=C.UTF-8 bsdtar --format zip --options zip:hdrcharset=CP936 \
        -cf "$here/bsdtar-cp936.zip" 字体)

# bsdtar: a 7z archive under a .rar name.
(cd "$work/src" && rm -f "$here/7z-named.rar" && bsdtar --format 7zip -cf "$here/7z-named.rar" 字体)

# bsdtar: the same folder as a 7z archive, and as tar archives plain and compressed.
(cd "$work/src" && rm -f "$here"/bsdtar.7z "$here"/bsdtar.tar* &&
    bsdtar --format 7zip -cf "$here/bsdtar.7z" 字体 &&
    bsdtar --format ustar -cf "$here/bsdtar.tar" 字体 &&
    bsdtar --format ustar --options gzip:!timestamp -czf "$here/bsdtar.tar.gz" 字体 &&
    bsdtar --format ustar -cJf "$here/bsdtar.tar.xz" 字体 &&
    bsdtar --format ustar -cjf "$here/bsdtar.tar.bz2" 字体 &&
    bsdtar --format ustar --zstd -cf "$here/bsdtar.tar.zst" 字体)

# A plain font (Info-ZIP), then one encrypted with AES-256 (bsdtar, WinZip AE-2): the
# two archives' records joined into one, as a tool that adds to an archive writes them.
fresh
put alpha.ttf plain.ttf
put beta.ttf secret.ttf
(cd "$work/src" && zip -X -q "$work/plain.zip" plain.ttf &&
    bsdtar --format zip --options zip:encryption=aes256 --passphrase pass -cf "$work/aes.zip" \
        secret.ttf)
python3 - "$work/plain.zip" "$work/aes.zip" "$here/aes.zip" <<'PY'
import struct, sys

def parts(path):
    data = open(path, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", data[end + 10:end + 20])
    return data[:offset], bytearray(data[offset:offset + size]), count

local1, central1, count1 = parts(sys.argv[1])
local2, central2, count2 = parts(sys.argv[2])
at = 0
while at < len(central2):  # the second archive's records now start after the first's
    name, extra, comment = struct.unpack("<HHH", central2[at + 28:at + 34])
    offset = struct.unpack("<I", central2[at + 42:at + 46])[0]
    struct.pack_into("<I", central2, at + 42, offset + len(local1))
    at += 46 + name + extra + comment
central = central1 + central2
count = count1 + count2
end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, count, count, len(central),
                                    len(local1) + len(local2), 0)
open(sys.argv[3], "wb").write(local1 + local2 + central + end)
PY

# Python's zipfile: ZIP64 records; names holding "|" (one reaching for a file outside).
python3 - "$data" "$here" <<'PY'
import sys, zipfile
data, here = sys.argv[1], sys.argv[2]
alpha = open(f"{data}/alpha.ttf", "rb").read()
when = (2024, 1, 2, 3, 4, 6)
with zipfile.ZipFile(f"{here}/zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open(zipfile.ZipInfo("big/alpha.ttf", when), "w", force_zip64=True) as f:
        f.write(alpha)
with zipfile.ZipFile(f"{here}/bars.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("a|b.ttf", when), alpha)
    z.writestr(zipfile.ZipInfo("x|/proc/self/cwd/outside.ttf", when), alpha)
PY

# RAR 4 with a code page 936 name without the Unicode flag: "宋体.ttf".
python3 - "$data" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_rar
make_rar.encode_name = lambda name, form: (name.encode("gbk"), False)
make_rar.write_rar(f"{sys.argv[2]}/rar4-cp936.rar", ["宋体.ttf=" + f"{sys.argv[1]}/alpha.ttf"],
                   mtime=make_rar.local_time("2024-01-02 03:04:06"))
PY

# RAR 4 with the same names in code page 936 without the Unicode flag ("\" between folders,
# as RAR 4 stores it): "字体\運.ttf" and "錦繡.ttf".
python3 - "$data" "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_rar
make_rar.encode_name = lambda name, form: (name.encode("gbk"), False)
make_rar.write_rar(f"{sys.argv[2]}/rar4-cp936-backslash.rar",
                   ["字体/運.ttf=" + f"{sys.argv[1]}/alpha.ttf", "錦繡.ttf=" + f"{sys.argv[1]}/beta.ttf"],
                   mtime=make_rar.local_time("2024-01-02 03:04:06"))
PY
