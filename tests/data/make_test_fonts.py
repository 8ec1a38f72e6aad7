#!/usr/bin/python3
"""Writes the small test fonts of this folder (Debian's python3-fonttools, python3-brotli).

Each font has a family name of its own so that a test can tell it from the system's fonts.
Run from anywhere: python3 tests/data/make_test_fonts.py
"""
import io
import os
import struct

# Fixed font timestamps, so that a rerun writes the same bytes.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1797379604")

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

HERE = os.path.dirname(os.path.abspath(__file__))
ZH_CN, ZH_TW, EN_US = 0x0804, 0x0404, 0x0409
ZH_SG, ZH_HK, ZH_MO, EN_GB, FR_FR, JA_JP = 0x1004, 0x0C04, 0x1404, 0x0809, 0x040C, 0x0411
MAC, WINDOWS = 1, 3


def box():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def build(family, localized=None):
    """A TrueType font with .notdef, A and 中; localized maps Windows language ids to names."""
    fb = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "A", "uni4E2D"]
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({0x41: "A", 0x4E2D: "uni4E2D"})
    fb.setupGlyf({name: box() for name in glyphs})
    fb.setupHorizontalMetrics({name: (600, 100) for name in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"}, mac=True)
    for lang, name in (localized or {}).items():
        fb.font["name"].setName(name, 1, 3, 1, lang)
        fb.font["name"].setName("Regular", 2, 3, 1, lang)
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb.font


def symbols():
    """A symbol font that draws its symbols on ASCII letters only (A, B), its space blank."""
    fb = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "space", "A", "B"]
    fb.setupGlyphOrder(glyphs)
    fb.setupCharacterMap({0x20: "space", 0x41: "A", 0x42: "B"})
    fb.setupGlyf({name: TTGlyphPen(None).glyph() if name == "space" else box() for name in glyphs})
    fb.setupHorizontalMetrics({name: (600, 100) for name in glyphs})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Zandrel Test Symbols", "styleName": "Regular"}, mac=True)
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb.font


def with_names(records):
    """A font whose name table holds only the given (platform, language, name id, text) records."""
    font = build("Zandrel Test Names")
    table = font["name"]
    table.names = []
    for platform, lang, name_id, text in records:
        encoding = 0 if platform == MAC else 1
        table.setName(text, name_id, platform, encoding, lang)
    return font


# One font per step of the order in which face names are chosen: each holds the name that
# step picks and the names of every later step.
NAME_ORDER_FONTS = {
    "names-sg.ttf": [(WINDOWS, ZH_TW, 1, "贊德臺灣"), (WINDOWS, ZH_HK, 1, "贊德香港"),
                     (WINDOWS, ZH_SG, 1, "赞德新加坡"), (WINDOWS, ZH_MO, 1, "贊德澳門"),
                     (WINDOWS, EN_US, 1, "Zandrel Names SG")],
    "names-hk.ttf": [(WINDOWS, ZH_TW, 1, "贊德臺灣"), (WINDOWS, ZH_HK, 1, "贊德香港"),
                     (WINDOWS, ZH_MO, 1, "贊德澳門"), (WINDOWS, EN_US, 1, "Zandrel Names HK")],
    "names-mo.ttf": [(WINDOWS, ZH_TW, 1, "贊德臺灣"), (WINDOWS, ZH_MO, 1, "贊德澳門"),
                     (WINDOWS, EN_US, 1, "Zandrel Names MO")],
    "names-tw.ttf": [(WINDOWS, ZH_TW, 1, "贊德臺灣"), (WINDOWS, EN_US, 1, "Zandrel Names TW"),
                     (MAC, 0, 1, "Zandrel Names Mac")],
    "names-us.ttf": [(WINDOWS, EN_GB, 1, "Zandrel Names GB"), (WINDOWS, EN_US, 1, "Zandrel Names US"),
                     (WINDOWS, FR_FR, 1, "Zandrel Noms")],
    "names-english.ttf": [(WINDOWS, FR_FR, 1, "Zandrel Noms"), (WINDOWS, EN_GB, 1, "Zandrel Names GB"),
                          (WINDOWS, JA_JP, 1, "ザンドレル")],
    "names-first.ttf": [(WINDOWS, JA_JP, 1, "ザンドレル"), (WINDOWS, FR_FR, 1, "Zandrel Noms"),
                        (WINDOWS, EN_US, 2, "Regular"), (MAC, 0, 1, "Zandrel Names Mac")],
    "names-mac.ttf": [(MAC, 0, 1, "Zandrel Tëst Mac"), (WINDOWS, EN_US, 2, "Regular")],
    "names-typographic.ttf": [(WINDOWS, EN_US, 16, "Zandrel Typographic")],
}


def utf16le_field(text):
    data = text.encode("utf-16-le")
    return struct.pack("<HH", 0, len(data)) + data


def eot(family):
    """An Embedded OpenType 2.1 file: the header with its names, then the plain font data."""
    buffer = io.BytesIO()
    build(family).save(buffer)
    data = buffer.getvalue()
    names = (utf16le_field(family) + utf16le_field("Regular") + utf16le_field("Version 1.0")
             + utf16le_field(family + " Regular") + struct.pack("<HH", 0, 0))
    fixed_size = 80  # EOTSize up to Reserved4
    header = struct.pack("<IIII10sBBIHH16s8sI16s", fixed_size + len(names) + len(data), len(data),
                         0x00020001, 0, bytes(10), 1, 0, 400, 0, 0x504C, bytes(16), bytes(8), 0,
                         bytes(16))
    return header + names + data


def fnt(face):
    """A Windows 2.0 raster font resource with one 8x10 glyph for "A"."""
    header_size, chars = 118, 2  # "A" and the table's closing entry
    bits_offset = header_size + 4 * chars
    bitmap = bytes([0x18, 0x24, 0x42, 0x42, 0x7E, 0x42, 0x42, 0x42, 0, 0])
    face_offset = bits_offset + len(bitmap)
    size = face_offset + len(face) + 1
    header = struct.pack("<HI60sHHHHHHHBBBHBHHBHHBBBBHIIIIB", 0x200, size,
                         b"Zandrel test font".ljust(60, b"\0"), 0, 10, 96, 96, 8, 0, 0, 0, 0, 0,
                         400, 0, 0, 10, 0x30, 8, 8, 0x41, 0x41, 0, 0, 1, 0, face_offset, 0,
                         bits_offset, 0)
    table = struct.pack("<HHHH", 8, bits_offset, 8, bits_offset)
    return header + table + bitmap + face.encode("ascii") + b"\0"


def fon(face):
    """A 16-bit Windows font library (NE executable) holding one raster font."""
    font = fnt(face)
    directory = struct.pack("<HH", 1, 1) + font[:113] + b"\0" + face.encode("ascii") + b"\0"
    shift, ne_offset = 4, 0x40
    resident = bytes([7]) + b"FONTLIB" + bytes(3)  # module name, its ordinal 0, the end
    resources_size = 2 + 2 * (8 + 12) + 2 + 1
    align = lambda n: (n + 15) & ~15
    directory_at = align(ne_offset + 0x40 + resources_size + len(resident))
    font_at = align(directory_at + len(directory))
    resources = struct.pack("<H", shift)
    for type_id, offset, length, flags in ((0x8007, directory_at, len(directory), 0x0C50),
                                           (0x8008, font_at, len(font), 0x1C30)):
        resources += struct.pack("<HHI", type_id, 1, 0)
        resources += struct.pack("<HHHHI", offset >> shift, align(length) >> shift, flags, 0x8001, 0)
    resources += struct.pack("<HB", 0, 0)
    resident_at = 0x40 + len(resources)
    ne = struct.pack("<2sBBHHIHHHHIIHHHHHHHHIHHHB", b"NE", 5, 10, resident_at + len(resident), 0, 0,
                     0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, resident_at, resident_at + len(resident),
                     resident_at + len(resident), 0, 0, shift, 2, 2).ljust(0x40, b"\0")
    mz = (b"MZ" + bytes(58) + struct.pack("<I", ne_offset))
    image = bytearray(mz + ne + resources + resident)
    image += bytes(directory_at - len(image)) + directory
    image += bytes(font_at - len(image)) + font
    image += bytes(align(len(image)) - len(image))
    return bytes(image)


def save(font, name, flavor=None):
    font.flavor = flavor
    font.save(os.path.join(HERE, name))


def main():
    save(build("Zandrel Test Alpha"), "alpha.ttf")
    save(build("Zandrel Test Beta"), "beta.ttf")
    save(build("Zandrel Test CJK", {ZH_TW: "贊德測試黑", ZH_CN: "赞德测试黑"}), "cjk.ttf")
    save(build("Zandrel Test Woff2"), "gamma.woff2", "woff2")
    save(build("Zandrel Test Woff"), "delta.woff", "woff")
    save(symbols(), "symbols.ttf")
    collection = TTCollection()
    collection.fonts = [build("Zandrel Test TTC One"), build("Zandrel Test TTC Two")]
    collection.save(os.path.join(HERE, "pair.ttc"))
    with open(os.path.join(HERE, "not-a-font.ttf"), "w") as text:
        text.write("This is a text file with a font's extension.\n")
    for name, records in NAME_ORDER_FONTS.items():
        save(with_names(records), name)
    with open(os.path.join(HERE, "zeta.eot"), "wb") as out:
        out.write(eot("赞德测试EOT"))
    with open(os.path.join(HERE, "epsilon.fon"), "wb") as out:
        out.write(fon("Zandrel Test FON"))
    # cjk.ttf cut off inside its name table.
    cjk = TTFont(os.path.join(HERE, "cjk.ttf"))
    with open(os.path.join(HERE, "cjk.ttf"), "rb") as whole, \
            open(os.path.join(HERE, "truncated.ttf"), "wb") as out:
        out.write(whole.read(cjk.reader.tables["name"].offset + 40))


if __name__ == "__main__":
    main()
