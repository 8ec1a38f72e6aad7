#!/usr/bin/python3
"""The snapshot scripts' reading of fonts: Chinese names, languages and categories.

    snapshot_rules_test.py SOURCE_ROOT [unittest arguments]

Each case builds a small font with fontTools (its name records, OS/2 fields and the
characters it covers) and reads it as catalogue/sources/make_snapshot.py does for the
archive and make_npm_snapshot.py for the registry. Needs python3-fonttools.
"""

import io
import os
import sys
import unittest

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

SOURCE_ROOT = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE_ROOT, "catalogue", "sources"))
import make_snapshot  # noqa: E402

LATIN = "".join(chr(c) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)))
KANA = "".join(sorted(make_snapshot.KANA))
CODE_PAGES = {"ja": 1 << 17, "zh-Hans": 1 << 18, "zh-Hant": 1 << 20}


def han(language):
    return "".join(sorted(next(c for t, _, c, _ in make_snapshot.COVERAGE if t == language)))


def make_font(names, characters, fixed_pitch=False, proportion=0, code_pages=0, meta=None,
              narrow_i=True):
    """names: [(platform, language, text)] for name ID 1; narrow_i gives "i" a width of its
    own (proportional Latin), otherwise every glyph is as wide as the others."""
    builder = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "box", "narrow"]
    builder.setupGlyphOrder(glyphs)
    builder.setupCharacterMap(
        {ord(c): "narrow" if c == "i" and narrow_i else "box" for c in characters})
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((800, 700))
    pen.closePath()
    box = pen.glyph()
    builder.setupGlyf({".notdef": TTGlyphPen(None).glyph(), "box": box, "narrow": box})
    builder.setupHorizontalMetrics({".notdef": (1000, 0), "box": (1000, 0), "narrow": (300, 0)})
    builder.setupHorizontalHeader(ascent=880, descent=-120)
    builder.setupNameTable({"familyName": "placeholder", "styleName": "Regular"})
    table = builder.font["name"]
    table.names = [r for r in table.names if r.nameID != 1]
    for platform, language, text in names:
        encoding = 1 if platform == 3 else 0
        table.setName(text, 1, platform, encoding, language)
    builder.setupOS2(ulCodePageRange1=code_pages, panose=make_panose(proportion))
    builder.setupPost(isFixedPitch=1 if fixed_pitch else 0)
    if meta is not None:
        table = newTable("meta")
        table.data = {"dlng": meta}
        builder.font["meta"] = table
    stream = io.BytesIO()
    builder.save(stream)
    stream.seek(0)
    return TTFont(stream)


def make_panose(proportion):
    fields = ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast",
              "bStrokeVariation", "bArmStyle", "bLetterForm", "bMidline", "bXHeight")
    panose = dict.fromkeys(fields, 0)
    panose.update(bFamilyType=2, bProportion=proportion)
    return panose


def english(text):
    return [(3, 0x409, text)]


class ChineseNames(unittest.TestCase):
    def test_names_come_from_the_name_table_or_else_from_the_table_of_names(self):
        cases = [
            # (name records, Chinese name, English name)
            (english("AR PL KaitiM Big5") + [(3, 0x804, "AR PL KaitiM Big5"),
                                              (3, 0x404, "文鼎ＰＬ中楷")],
             "文鼎ＰＬ中楷", "AR PL KaitiM Big5"),
            (english("WenQuanYi Micro Hei") + [(3, 0x804, "文泉驿微米黑")], "文泉驿微米黑",
             "WenQuanYi Micro Hei"),
            (english("ZCOOL KuaiLe"), "站酷快乐体", "ZCOOL KuaiLe"),
            (english("Noto Sans CJK SC"), "思源黑体", "Noto Sans CJK SC"),
            (english("Zandrel Latin"), "", "Zandrel Latin"),
        ]
        for names, chinese, english_name in cases:
            font = make_font(names, LATIN)
            found_chinese, found_english = make_snapshot.family_names(font)
            self.assertEqual(make_snapshot.chinese_name(found_chinese, found_english), chinese,
                             english_name)
            self.assertEqual(found_english, english_name)


class Languages(unittest.TestCase):
    def test_a_japanese_font_is_not_listed_as_chinese(self):
        kanji = han("zh-Hans") + han("zh-Hant")
        cases = [
            # (name, characters, code pages, meta, npm subsets, languages wanted)
            ("Zandrel Mincho", KANA + han("ja") + kanji + LATIN, CODE_PAGES["ja"], None, None,
             ["ja", "en"]),
            ("Zandrel Sans JP", KANA + han("ja") + kanji + LATIN,
             CODE_PAGES["ja"] | CODE_PAGES["zh-Hans"] | CODE_PAGES["zh-Hant"], None, None,
             ["ja", "en"]),
            ("Zandrel Gothic", KANA + han("ja") + kanji + LATIN, 0, "ja", None, ["ja", "en"]),
            ("Zandrel Pop", KANA + han("ja") + han("zh-Hant") + LATIN, 0, None,
             ["japanese", "latin"], ["ja", "en"]),
            # Kana without a Japanese tag: a pan-CJK font keeps every language it covers.
            ("Zandrel Han", KANA + han("ja") + kanji + LATIN,
             CODE_PAGES["ja"] | CODE_PAGES["zh-Hans"] | CODE_PAGES["zh-Hant"], None, None,
             ["zh-Hans", "zh-Hant", "ja", "en"]),
            ("Zandrel Kai", KANA + han("ja") + kanji + LATIN, 0, None,
             ["chinese-simplified", "japanese", "latin"], ["zh-Hans", "zh-Hant", "ja", "en"]),
            # Chinese without kana stays Chinese whatever it is tagged.
            ("Zandrel Song JP", han("zh-Hans") + LATIN, CODE_PAGES["ja"], None, None,
             ["zh-Hans", "en"]),
        ]
        for name, characters, pages, meta, subsets, wanted in cases:
            font = make_font(english(name), characters, code_pages=pages, meta=meta)
            languages, scripts, _ = make_snapshot.coverage(font, name, subsets)
            self.assertEqual(languages, wanted, name)
            self.assertEqual("Hans" in scripts or "Hant" in scripts,
                             any(t.startswith("zh-") for t in wanted), name)


class Categories(unittest.TestCase):
    def test_cjk_families_are_named_by_their_own_style_words(self):
        chinese = han("zh-Hans") + LATIN
        cases = [
            # (English name, Chinese name, fixed pitch, PANOSE proportion, characters, wanted[,
            # Latin of one width])
            ("AR PL KaitiM GB", "文鼎ＰＬ简中楷", True, 9, chinese, "handwriting"),
            ("AR PL Mingti2L Big5", "", True, 9, chinese, "serif", True),
            ("Zandrel Han", "", True, 9, chinese, "monospace", True),
            ("Zandrel Han", "", True, 9, chinese, ""),
            ("Zandrel Gothic Coding", "", True, 9, chinese, "monospace"),
            ("AR PL UKai CN", "", False, 3, chinese, "handwriting"),
            ("AR PL Mingti2L Big5", "", True, 9, chinese, "serif"),
            ("AR PL SungtiL GB", "文鼎ＰＬ简报宋", False, 0, chinese, "serif"),
            ("WenQuanYi Zen Hei", "文泉驿正黑", True, 9, chinese, "sans"),
            ("Zandrel Han", "赞德宋体", True, 0, chinese, "serif"),
            ("Noto Sans Mono CJK SC", "", True, 9, chinese, "monospace"),
            # Latin fonts keep their fixed pitch and PANOSE readings.
            ("Zandrel Typewriter", "", True, 0, LATIN, "monospace"),
            ("Zandrel Kaiser", "", False, 9, LATIN, "monospace"),
        ]
        for name, chinese_name, fixed, proportion, characters, wanted, *one_width in cases:
            font = make_font(english(name), characters, fixed_pitch=fixed, proportion=proportion,
                             narrow_i=not one_width)
            _, scripts, _ = make_snapshot.coverage(font, name)
            self.assertEqual(make_snapshot.category(font, "fonts-zandrel", name, chinese_name,
                                                    scripts), wanted, name)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
