#!/usr/bin/python3
"""Writes the small test fonts of this folder (Debian's python3-fonttools, python3-brotli).

Each font has a family name of its own so that a test can tell it from the system's fonts.
Run from anywhere: python3 tests/data/make_test_fonts.py
"""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection

HERE = os.path.dirname(os.path.abspath(__file__))
ZH_CN, ZH_TW, EN_US = 0x0804, 0x0404, 0x0409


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


def save(font, name, flavor=None):
    font.flavor = flavor
    font.save(os.path.join(HERE, name))


def main():
    save(build("Zandrel Test Alpha"), "alpha.ttf")
    save(build("Zandrel Test Beta"), "beta.ttf")
    save(build("Zandrel Test CJK", {ZH_TW: "贊德測試黑", ZH_CN: "赞德测试黑"}), "cjk.ttf")
    save(build("Zandrel Test Woff2"), "gamma.woff2", "woff2")
    save(build("Zandrel Test Woff"), "delta.woff", "woff")
    collection = TTCollection()
    collection.fonts = [build("Zandrel Test TTC One"), build("Zandrel Test TTC Two")]
    collection.save(os.path.join(HERE, "pair.ttc"))
    with open(os.path.join(HERE, "not-a-font.ttf"), "w") as text:
        text.write("This is a text file with a font's extension.\n")


if __name__ == "__main__":
    main()
