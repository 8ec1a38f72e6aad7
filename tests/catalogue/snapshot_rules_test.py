#!/usr/bin/python3
"""The snapshot scripts' reading of fonts: names, families, languages and categories.

    snapshot_rules_test.py SOURCE_ROOT [unittest arguments]

Each case builds a small font with fontTools (its name records, OS/2 fields and the
characters it covers) and reads it as catalogue/sources/make_snapshot.py does for the
archive and make_npm_snapshot.py for the registry. Needs python3-fonttools.
"""

import io
import os
import subprocess
import sys
import tempfile
import unittest

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

SOURCE_ROOT = sys.argv[1]
sys.path.insert(0, os.path.join(SOURCE_ROOT, "catalogue", "sources"))
import make_snapshot  # noqa: E402

LATIN = "".join(chr(c) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B)))
KANA = "".join(sorted(make_snapshot.KANA))
CODE_PAGES = {"ja": 1 << 17, "zh-Hans": 1 << 18, "zh-Hant": 1 << 20, "ko": 1 << 19}
ALL_CODE_PAGES = sum(CODE_PAGES.values())


def han(language):
    return "".join(sorted(next(c for t, _, c, _ in make_snapshot.COVERAGE if t == language)))


def make_font(names, characters, fixed_pitch=False, proportion=0, code_pages=0, meta=None,
              narrow_i=True, records=()):
    """names: [(platform, language, text)] for name ID 1; records: more name records,
    [(name ID, platform, language, text)], replacing the Regular style (ID 2) when they have
    one; narrow_i gives "i" a width of its own (proportional Latin), otherwise every glyph is
    as wide as the others."""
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
    replaced = {1} | {record[0] for record in records}
    table.names = [r for r in table.names if r.nameID not in replaced]
    for name_id, platform, language, text in [(1,) + n for n in names] + list(records):
        encoding = 1 if platform == 3 else 0
        table.setName(text, name_id, platform, encoding, language)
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


def read_package(fonts):
    """The families make_snapshot.py reads from a package made of fonts: {file name: font}."""
    with tempfile.TemporaryDirectory() as root:
        tree = os.path.join(root, "tree")
        folder = os.path.join(tree, "usr", "share", "fonts", "truetype", "zandrel")
        os.makedirs(folder)
        os.makedirs(os.path.join(tree, "DEBIAN"))
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as control:
            control.write("Package: fonts-zandrel\nVersion: 1.0\nArchitecture: all\n"
                          "Maintainer: Zandrel <zandrel@localhost>\nDescription: test fonts\n")
        for name, font in fonts.items():
            font.save(os.path.join(folder, name))
        deb = os.path.join(root, "fonts-zandrel_1.0_all.deb")
        subprocess.run(["dpkg-deb", "--root-owner-group", "--build", tree, deb], check=True,
                       capture_output=True)
        return make_snapshot.read_package("fonts-zandrel", {}, deb)


def family_face(family, style=None, typographic=None, full=None):
    """A Latin face named as fonts are: name ID 1 and 2, the typographic family and style (16
    and 17) and the full name (4, a Macintosh record) where given."""
    records = [(2, 3, 0x409, style or "Regular")]
    if typographic:
        records += [(16, 3, 0x409, typographic[0]), (17, 3, 0x409, typographic[1])]
    if full:
        records.append((4, 1, 0, full))
    return make_font(english(family), LATIN, records=records)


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
            # One design in two packagings, told apart as their English names are.
            (english("Noto Sans CJK SC"), "思源黑体 CJK", "Noto Sans CJK SC"),
            (english("Noto Sans SC"), "思源黑体", "Noto Sans SC"),
            (english("Zandrel Latin"), "", "Zandrel Latin"),
        ]
        for names, chinese, english_name in cases:
            font = make_font(names, LATIN)
            found_chinese, found_english = make_snapshot.family_names(font)
            self.assertEqual(make_snapshot.chinese_name(found_chinese, found_english), chinese,
                             english_name)
            self.assertEqual(found_english, english_name)


class Families(unittest.TestCase):
    def test_names_that_are_not_text_give_way_to_the_next_readable_record(self):
        cases = [
            # (family records, full name, English name)
            (english(".\x7f") + [(1, 0, "")], "Zandrel Sans Bold Webfont",
             "Zandrel Sans Bold Webfont"),
            (english("\x01\x02") + [(1, 0, "Zandrel Mac")], None, "Zandrel Mac"),
            (english(" . ") + [(3, 0x804, "赞德黑体")], None, "赞德黑体"),
        ]
        for names, full, wanted in cases:
            records = [(4, 1, 0, full)] if full else []
            font = make_font(names, LATIN, records=records)
            self.assertEqual(make_snapshot.family_names(font)[1], wanted, names)
        unreadable = make_font(english(".\x7f"), LATIN, records=[(2, 3, 0x409, "\x7f")])
        self.assertEqual(make_snapshot.family_names(unreadable), ("", ""))
        self.assertEqual(make_snapshot.style_name(unreadable), "Regular")

    def test_a_family_named_with_its_style_words_is_one_family_of_the_package(self):
        cases = [
            # (faces, families wanted: {key: (English name, styles)})
            ({"Sans-Light.ttf": family_face("Zandrel SansLight", "Regular",
                                            ("Zandrel Sans", "Light")),
              "Sans-Bold.ttf": family_face("Zandrel SansBold", "Bold"),
              "Sans-Regular.ttf": family_face("Zandrel SansRegular", "Regular"),
              "Sans-BoldItalic.ttf": family_face("Zandrel SansBoldItalic", "Bold Italic"),
              # An unreadable family and style: the full name names both.
              "Sans-Italic.ttf": family_face(".\x7f", "\x7f",
                                             full="Zandrel Sans Italic Webfont")},
             {"zandrel-sans": ("Zandrel Sans", {"Light", "Bold", "Regular", "Bold Italic",
                                                 "Italic"})}),
            ({"Text.ttf": family_face("Zandrel Text"),
              "Text-Light.ttf": family_face("Zandrel Text Light"),
              "Text-LightItalic.ttf": family_face("Zandrel Text Light", "Italic"),
              "Text-SemiBold.ttf": family_face("Zandrel Text SemiBold", "Bold")},
             {"zandrel-text": ("Zandrel Text", {"Regular", "Light", "Light Italic", "SemiBold"})}),
            # Other words than style words name families of their own; so does a style word
            # inside a word, or a style word after a family the package does not have.
            ({"A.ttf": family_face("Zandrel"),
              "B.ttf": family_face("Zandrel Boldface"),
              "C.ttf": family_face("Zandrel Condensed Light"),
              "D.ttf": family_face("Zandrel Display Black"),
              "E.ttf": family_face("Zandrellight")},
             {"zandrel": ("Zandrel", {"Regular"}),
              "zandrel-boldface": ("Zandrel Boldface", {"Regular"}),
              "zandrel-condensed-light": ("Zandrel Condensed Light", {"Regular"}),
              "zandrel-display-black": ("Zandrel Display Black", {"Regular"}),
              "zandrellight": ("Zandrellight", {"Regular"})}),
        ]
        for faces, wanted in cases:
            families = read_package(faces)
            self.assertEqual({key: (f["english"], set(f["styles"])) for key, f in families.items()},
                             wanted)
            # Every file in one family, each counted once in its size.
            self.assertEqual(sorted(os.path.basename(path) for f in families.values()
                                    for path in f["files"]), sorted(faces))
            for family in families.values():
                self.assertEqual(len(family["styles"]), len(set(family["styles"])))
                self.assertEqual(family["bytes"], sum(len(saved(faces[os.path.basename(path)]))
                                                      for path in family["files"]))


def saved(font):
    stream = io.BytesIO()
    font.save(stream)
    return stream.getvalue()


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

    def test_a_korean_font_is_neither_chinese_nor_japanese(self):
        hangul = han("ko")
        pan_cjk = KANA + han("ja") + han("zh-Hans") + han("zh-Hant") + hangul + LATIN
        korean_records = [(3, 0x412, "Zandrel Myeongjo")]
        chinese_records = [(3, 0x404, "贊德明體")]
        cases = [
            # (name, more name records, characters, code pages, meta, npm subsets, wanted)
            ("Zandrel Sans KR", [], pan_cjk, ALL_CODE_PAGES, None, None, ["ko", "en"]),
            ("Zandrel Myeongjo", korean_records, pan_cjk, ALL_CODE_PAGES, None, None,
             ["ko", "en"]),
            ("Zandrel Batang", [], hangul + han("zh-Hant") + LATIN, CODE_PAGES["ko"], None, None,
             ["ko", "en"]),
            ("Zandrel Dotum", [], pan_cjk, 0, "ko,Kore", None, ["ko", "en"]),
            ("Zandrel Gulim", [], hangul + han("zh-Hans") + LATIN, 0, None, ["korean", "latin"],
             ["ko", "en"]),
            # Pan-CJK fonts and Chinese or Japanese fonts with Hangul keep what they cover.
            ("Zandrel Han", [], pan_cjk, ALL_CODE_PAGES, None, None,
             ["zh-Hans", "zh-Hant", "ja", "ko", "en"]),
            ("Zandrel Kai", [], hangul + han("zh-Hant") + LATIN, 0, None,
             ["chinese-traditional", "korean", "latin"], ["zh-Hant", "ko", "en"]),
            ("Zandrel Ming", chinese_records + korean_records, hangul + han("zh-Hant") + LATIN,
             CODE_PAGES["ko"] | CODE_PAGES["zh-Hant"], None, None, ["zh-Hant", "ko", "en"]),
            ("Zandrel Sans JP", [], pan_cjk, ALL_CODE_PAGES, None, None, ["ja", "ko", "en"]),
            # Korean without Han: nothing to take away.
            ("Zandrel Round KR", [], hangul + LATIN, 0, None, None, ["ko", "en"]),
        ]
        for name, records, characters, pages, meta, subsets, wanted in cases:
            font = make_font(english(name) + [(p, l, t) for p, l, t in records], characters,
                             code_pages=pages, meta=meta)
            languages, scripts, _ = make_snapshot.coverage(font, name, subsets)
            self.assertEqual(languages, wanted, name)
            self.assertEqual("Jpan" in scripts, "ja" in wanted, name)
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
