#!/usr/bin/python3
"""Builds the metadata snapshot of the Debian source (catalogue/sources/snapshot/debian.tsv.gz).

Package lists carry no font names, languages or styles; this reads them off the fonts
themselves. It lists the font section as apt is configured (apt-cache dumpavail), fetches
every package with `apt-get download` into a scratch folder (8 at a time; kept there, so a
second run fetches only new versions), reads each package's own scalable fonts (links
resolved inside the package; WOFF/WOFF2, bitmap and Type 1 faces left out) and writes one
line per family (see metadata_snapshot.h). The server joins it with the live index.

Names follow the face-name rule of lumcore (fontlib/name_records.cpp): name records in the
order a Chinese-locale desktop picks them (Windows zh-CN, zh-SG, zh-HK, zh-MO, zh-TW, then
en-US, any English, ...); the typographic family (name ID 16) groups the faces when a font
has one, name ID 1 otherwise. The Chinese name is the first Chinese record in the rule's
order that is written in Han (or chinese_names.tsv's, for fonts with none), the English
name the first English one; names that are not readable text are passed over (the full name
stands in where no family record is left), and a family named as another family of the
package plus style words ("RobotoBold", "Clear Sans Light") is a style of that family.
Languages come from coverage of common character sets (GB 2312 level 1 for zh-Hans, Big5
level 1 for zh-Hant, kana and JIS level 1 for ja, KS X 1001 Hangul for ko, alphabets for the
rest); a font with kana that names Japanese as its own language is Japanese and not Chinese,
one with Hangul that names Korean as its own is Korean and neither Chinese nor Japanese. The
category comes from a CJK family's own style words and the width of its
Latin letters, otherwise from fixed pitch, OS/2's family class and PANOSE.

usage: make_snapshot.py [--scratch DIR] [--jobs N] [OUTPUT]
Needs python3-fonttools.
"""

import argparse
import concurrent.futures
import datetime
import fnmatch
import gzip
import io
import os
import posixpath
import re
import subprocess
import sys
import tarfile
import unicodedata

from fontTools.ttLib import TTCollection, TTFont

SCALABLE = (".ttf", ".otf", ".ttc")
WINDOWS_ORDER = [0x0804, 0x1004, 0x0C04, 0x1404, 0x0404, 0x0409]
CHINESE_WINDOWS = {0x0804, 0x1004, 0x0C04, 0x1404, 0x0404}
MAC_ORDER = [33, 19, 0]  # Simplified Chinese, Traditional Chinese, English
CHINESE_MAC = {33, 19}


def paragraphs(text):
    for block in re.split(r"\n\s*\n", text):
        fields = {}
        last = None
        for line in block.splitlines():
            if not line or line.startswith("#"):
                continue
            if line[0] in " \t":
                if last is not None:
                    fields[last] += "\n" + ("" if line.strip() == "." else line[1:])
                continue
            name, _, value = line.partition(":")
            last = name
            fields[name] = value.strip()
        if fields:
            yield fields


def font_packages():
    text = subprocess.run(["apt-cache", "dumpavail"], check=True, capture_output=True,
                          text=True).stdout
    packages = {}
    for record in paragraphs(text):
        section = record.get("Section", "")
        if section == "fonts" or section.endswith("/fonts"):
            packages[record["Package"]] = record
    return packages


def fetch(package, version, scratch):
    folder = os.path.join(scratch, package)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".deb") and name.startswith(package + "_" + version.replace(":", "%3a") + "_"):
            return os.path.join(folder, name)
        os.remove(os.path.join(folder, name))
    subprocess.run(["apt-get", "-q", "download", package + "=" + version], cwd=folder,
                   check=True, capture_output=True)
    for name in os.listdir(folder):
        if name.endswith(".deb"):
            return os.path.join(folder, name)
    raise RuntimeError("apt-get download left no package for " + package)


def package_tree(deb):
    """Entries of the package's file tree: path -> TarInfo, and the bytes of fonts and copyright."""
    tar_bytes = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True,
                               capture_output=True).stdout
    entries = {}
    data = {}
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as tar:
        for member in tar:
            path = posixpath.normpath(member.name.lstrip("./").lstrip("/")) if member.name not in (".", "./") else ""
            if not path or path == ".":
                continue
            entries[path] = member
            if member.isfile() and (path.lower().endswith(SCALABLE) or path.endswith("/copyright")):
                data[path] = tar.extractfile(member).read()
    return entries, data


def resolve(entries, path):
    """The file a path names inside the package, following links that stay in it."""
    for _ in range(40):
        member = entries.get(path)
        if member is None:
            return None
        if member.isfile():
            return path
        if member.islnk():
            path = posixpath.normpath(member.linkname.lstrip("./").lstrip("/"))
            continue
        if not member.issym():
            return None
        target = member.linkname
        joined = target if target.startswith("/") else posixpath.join(posixpath.dirname(path), target)
        normal = posixpath.normpath("/" + joined.lstrip("/")) if target.startswith("/") else posixpath.normpath(joined)
        if normal.startswith("..") or normal.startswith("/.."):
            return None
        path = normal.lstrip("/")
    return None


def printable(text):
    """Whether a name is text a person can read: no control or unassigned characters, and a
    letter or digit (some web font generators leave ".\\x7f" as the family name)."""
    return (not any(unicodedata.category(c) in ("Cc", "Cs", "Cn", "Co") for c in text)
            and any(unicodedata.category(c)[0] in "LN" for c in text))


def decoded(record):
    try:
        text = record.toUnicode().split("\0")[0].strip()
    except Exception:
        return ""
    return text if printable(text) else ""


def ranked_names(font, name_id):
    """The name records of one ID in the rule's order, with whether each is Chinese."""
    if "name" not in font:
        return []
    ranked = []
    for index, record in enumerate(font["name"].names):
        if record.nameID != name_id:
            continue
        if record.platformID == 3:
            if record.langID in WINDOWS_ORDER:
                rank = WINDOWS_ORDER.index(record.langID)
            elif record.langID & 0x3FF == 0x09:
                rank = len(WINDOWS_ORDER)
            else:
                rank = len(WINDOWS_ORDER) + 1
            chinese = record.langID in CHINESE_WINDOWS
            english = record.langID & 0x3FF == 0x09
        elif record.platformID == 1:
            rank = 10 + (MAC_ORDER.index(record.langID) if record.langID in MAC_ORDER else 3)
            chinese = record.langID in CHINESE_MAC
            english = record.langID == 0
        elif record.platformID == 0:
            rank, chinese, english = 20, False, True
        else:
            continue
        text = decoded(record)
        if text:
            ranked.append((rank, index, text, chinese, english))
    ranked.sort()
    return ranked


def has_cjk(text):
    return any("\u3400" <= c <= "\u9fff" or "\uf900" <= c <= "\ufaff" for c in text)


def family_names(font):
    """The Chinese name (the first Chinese record in the rule's order that is written in Han:
    some fonts' zh-CN record repeats the Latin name and only zh-TW's is Chinese) and the
    English one. Where no family record is readable text the full name stands in; the
    package's families are then regrouped by fold_style_names."""
    records = ranked_names(font, 16) or ranked_names(font, 1) or ranked_names(font, 4)
    if not records:
        return "", ""
    chinese = next((r[2] for r in records if r[3] and has_cjk(r[2])), "")
    english = next((r[2] for r in records if r[4]), records[0][2])
    return chinese, english


def read_chinese_names(path=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "chinese_names.tsv")):
    """English family name (lower case) -> Chinese name, for fonts whose name table has none."""
    names = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            if line.strip() and not line.startswith("#"):
                english, chinese = line.rstrip("\n").split("\t")[:2]
                names[english.lower()] = chinese
    return names


CHINESE_NAMES = read_chinese_names()


def chinese_name(chinese, english):
    return chinese or CHINESE_NAMES.get(english.lower(), "")


def style_name(font):
    records = ranked_names(font, 17) or ranked_names(font, 2)
    english = [r[2] for r in records if r[4]]
    return english[0] if english else (records[0][2] if records else "Regular")


def characters(encoding, first_rows, cells=range(0xA1, 0xFF)):
    out = set()
    for lead in first_rows:
        for trail in cells:
            try:
                out.update(bytes([lead, trail]).decode(encoding))
            except UnicodeDecodeError:
                pass
    return out


def set_of(ranges):
    return {chr(c) for start, end in ranges for c in range(start, end + 1)}


COVERAGE = [
    # tag, script, characters, share needed
    ("zh-Hans", "Hans", characters("gb2312", range(0xB0, 0xD8)), 0.97),
    ("zh-Hant", "Hant", characters("big5", range(0xA4, 0xC6), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))), 0.95),
    ("ja", "Jpan", set_of([(0x3041, 0x3093), (0x30A1, 0x30F6)]) | characters("euc_jp", range(0xB0, 0xD0)), 0.95),
    ("ko", "Kore", characters("euc_kr", range(0xB0, 0xC9)), 0.95),
    ("en", "Latn", set_of([(0x41, 0x5A), (0x61, 0x7A)]), 1.0),
    ("ru", "Cyrl", set_of([(0x410, 0x44F)]), 1.0),
    ("el", "Grek", set_of([(0x391, 0x3A1), (0x3A3, 0x3A9), (0x3B1, 0x3C9)]), 1.0),
    ("ar", "Arab", set_of([(0x627, 0x63A), (0x641, 0x64A)]), 1.0),
    ("he", "Hebr", set_of([(0x5D0, 0x5EA)]), 1.0),
    ("hi", "Deva", set_of([(0x905, 0x939)]), 0.95),
    ("th", "Thai", set_of([(0xE01, 0xE2E)]), 1.0),
    ("bn", "Beng", set_of([(0x985, 0x98C), (0x995, 0x9A8)]), 0.95),
    ("ta", "Taml", set_of([(0xB85, 0xB8A), (0xB95, 0xB95), (0xB99, 0xB9A)]), 1.0),
    ("ka", "Geor", set_of([(0x10D0, 0x10F0)]), 1.0),
    ("hy", "Armn", set_of([(0x531, 0x556)]), 1.0),
]


KANA = set_of([(0x3041, 0x3093), (0x30A1, 0x30F6)])
CODE_PAGE_JAPAN, CODE_PAGE_SIMPLIFIED, CODE_PAGE_TRADITIONAL = 1 << 17, 1 << 18, 1 << 20
CODE_PAGES_KOREAN = 1 << 19 | 1 << 21  # Wansung, Johab


class OwnLanguage:
    """How a font names one CJK language as its own: the source's subset, meta design
    language tags, OS/2 code pages, name record languages (Windows, Macintosh) and the word
    a family name carries for it."""

    def __init__(self, subset, tags, code_pages, windows, mac, word):
        self.subset, self.tags, self.code_pages = subset, tags, code_pages
        self.windows, self.mac, self.word = windows, mac, word


JAPANESE = OwnLanguage("japanese", ("ja", "Jpan", "Hira", "Kana"), CODE_PAGE_JAPAN, 0x0411, 11,
                       "jp")
KOREAN = OwnLanguage("korean", ("ko", "Kore", "Hang"), CODE_PAGES_KOREAN, 0x0412, 23, "kr")
CJK_LANGUAGES = (JAPANESE, KOREAN)


def tagged(font, english, subsets, own):
    """Whether the font names own as its language and no other CJK language: by the source's
    subsets, its meta table's design languages, OS/2's code pages, its name records' languages
    or the family name's own word (JP, KR)."""
    others = [o for o in CJK_LANGUAGES if o is not own]
    if subsets:
        foreign = any(s.startswith("chinese") or any(s == o.subset for o in others)
                      for s in subsets)
        if own.subset in subsets and not foreign:
            return True
        if foreign:
            return False
    if "meta" in font:
        design = font["meta"].data.get("dlng", "")
        tags = [t.strip() for t in design.split(",") if t.strip()]
        if tags and all(t in own.tags or t.startswith(own.tags[0] + "-") for t in tags):
            return True
    if "OS/2" in font and font["OS/2"].version >= 1:
        pages = font["OS/2"].ulCodePageRange1
        foreign = CODE_PAGE_SIMPLIFIED | CODE_PAGE_TRADITIONAL
        for other in others:
            foreign |= other.code_pages
        if pages & own.code_pages and not pages & foreign:
            return True
    if "name" in font:
        languages = {(r.platformID, r.langID) for r in font["name"].names}
        mine = (3, own.windows) in languages or (1, own.mac) in languages
        foreign = any((3, l) in languages for l in CHINESE_WINDOWS) or any(
            (1, l) in languages for l in CHINESE_MAC) or any(
            (3, o.windows) in languages or (1, o.mac) in languages for o in others)
        if mine and not foreign:
            return True
    return own.word in re.findall(r"[a-z0-9]+", english.lower())


def coverage(font, english="", subsets=None):
    """Languages and scripts the font covers. A Japanese font (kana, and Japanese by its own
    tags) is not listed as Chinese even where its kanji cover a Chinese set; a Korean font
    (Hangul, and Korean by its own tags) is neither Chinese nor Japanese, as its hanja are
    drawn in Korean forms. Hangul has no regional forms, so Japanese and Chinese fonts stay
    listed as Korean where they cover it."""
    cmap = font.getBestCmap() or {}
    have = {chr(c) for c in cmap}
    languages, scripts = [], []
    for tag, script, wanted, share in COVERAGE:
        if wanted and len(wanted & have) >= share * len(wanted):
            languages.append(tag)
            if script not in scripts:
                scripts.append(script)
    kana = len(KANA & have) >= 0.95 * len(KANA)
    chinese = any(t.startswith("zh-") for t in languages)
    if kana and chinese and tagged(font, english, subsets, JAPANESE):
        if "ja" not in languages:
            languages.append("ja")
            scripts.append("Jpan")
        languages = [t for t in languages if not t.startswith("zh-")]
        scripts = [t for t in scripts if t not in ("Hans", "Hant")]
    elif "ko" in languages and (chinese or "ja" in languages) and tagged(
            font, english, subsets, KOREAN):
        languages = [t for t in languages if not t.startswith("zh-") and t != "ja"]
        scripts = [t for t in scripts if t not in ("Hans", "Hant", "Jpan")]
    return languages, scripts, len(have)


# The style words of Chinese, Japanese and Korean family names (a word may end with one and a
# letter, as AR PL's UKai, KaitiM and Mingti2L do): kai (楷) is a brush hand; ming, sung, song
# and mincho (明, 宋) are serif; hei and gothic (黑) are sans.
HAN_STYLE_WORDS = [
    (re.compile(r"(kai|kaiti|xingshu|caoshu|shoujin)[a-z]?$"), "handwriting"),
    (re.compile(r"(ming|mingti|sung|sungti|song|songti|fangsong|mincho|myeongjo|batang)[a-z]?$"),
     "serif"),
    (re.compile(r"(hei|heiti|gothic|dotum|dodum|goround|maru)[a-z]?$"), "sans"),
]
HAN_STYLE_CHARACTERS = [("楷行草", "handwriting"), ("明宋", "serif"), ("黑圆圓", "sans")]


def han_style(chinese, english):
    """The category that a CJK family's own name words give, or ""."""
    for word in re.findall(r"[a-z]+", re.sub(r"[0-9]+", "", english.lower())):
        for pattern, style in HAN_STYLE_WORDS:
            if pattern.search(word):
                return style
    for characters, style in HAN_STYLE_CHARACTERS:
        if any(c in chinese for c in characters):
            return style
    return ""


def latin_of_one_width(font):
    cmap = font.getBestCmap() or {}
    letters = [cmap.get(c) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))]
    if "hmtx" not in font or None in letters:
        return False
    return len({font["hmtx"][glyph][0] for glyph in letters}) == 1


def category(font, package, english, chinese="", scripts=()):
    name = (package + " " + english).lower()
    if any(word in name for word in ("icon", "awesome", "symbol", "emoji", "glyphicons")):
        return "icons"
    if "mono" in name or "code" in name or "coding" in name:
        return "monospace"
    # Full-width ideographs make many CJK fonts claim a fixed pitch; their names say more, and
    # then whether their Latin letters share one width.
    han = any(s in scripts for s in ("Hans", "Hant", "Jpan", "Kore"))
    if han:
        style = han_style(chinese, english)
        if style:
            return style
        if latin_of_one_width(font):
            return "monospace"
    elif "post" in font and font["post"].isFixedPitch:
        return "monospace"
    if "OS/2" in font:
        os2 = font["OS/2"]
        family_class = os2.sFamilyClass >> 8
        panose = os2.panose
        if panose.bFamilyType == 3 or family_class == 10:
            return "handwriting"
        if panose.bFamilyType == 4 or family_class == 9:
            return "display"
        if panose.bFamilyType == 5 or family_class == 12:
            return "icons"
        if panose.bFamilyType == 2 and panose.bProportion == 9 and not han:
            return "monospace"
        if family_class in (1, 2, 3, 4, 5, 7):
            return "serif"
        if family_class == 8:
            return "sans"
        if panose.bFamilyType == 2:
            return "sans" if panose.bSerifStyle in (11, 12, 13, 14, 15) else (
                "serif" if panose.bSerifStyle in range(2, 11) else "")
    if "sans" in name or "gothic" in name or "hei" in name:
        return "sans"
    if "serif" in name or "song" in name or "ming" in name:
        return "serif"
    return ""


def licence_name(copyright_text, font_path):
    blocks = list(paragraphs(copyright_text or ""))
    if not blocks or "Format" not in blocks[0]:
        for phrase, name in (("SIL Open Font License", "OFL-1.1"), ("Apache License", "Apache-2.0"),
                             ("Bitstream Vera", "Bitstream-Vera"),
                             ("GNU General Public License", "GPL"), ("public domain", "public-domain")):
            if phrase.lower() in (copyright_text or "").lower():
                return name
        return ""
    base = posixpath.basename(font_path)
    chosen = None
    for block in blocks:
        patterns = block.get("Files", "").split()
        if any(not p.startswith("debian/") and fnmatch.fnmatchcase(base, posixpath.basename(p))
               for p in patterns):
            chosen = block
    if chosen is None:
        chosen = next((b for b in blocks if b.get("Files") and not b["Files"].startswith("debian/")), None)
    return chosen.get("License", "").split("\n")[0].strip() if chosen else ""


def faces_of(data):
    stream = io.BytesIO(data)
    if data[:4] == b"ttcf":
        return list(TTCollection(stream, lazy=True).fonts)
    return [TTFont(stream, lazy=True, fontNumber=0)]


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-") or "font"


def read_package(package, record, deb):
    entries, data = package_tree(deb)
    copyright_path = "usr/share/doc/%s/copyright" % package
    copyright_file = resolve(entries, copyright_path)
    copyright_text = data.get(copyright_file, b"").decode("utf-8", "replace") if copyright_file else ""
    families = {}
    for path, member in sorted(entries.items()):
        if not path.lower().endswith(SCALABLE) or not (member.isfile() or member.issym() or member.islnk()):
            continue
        real = resolve(entries, path)
        if real is None or real not in data:
            continue
        try:
            faces = faces_of(data[real])
        except Exception as error:  # a damaged font is left out, as the desktop would
            print("  %s: %s: %s" % (package, path, error), file=sys.stderr)
            continue
        for face in faces:
            try:
                chinese, english = family_names(face)
                if not english:
                    continue
                chinese = chinese_name(chinese, english)
                key = slug(english)
                family = families.setdefault(key, {
                    "chinese": chinese, "english": english, "languages": [], "scripts": [],
                    "styles": [], "files": [], "bytes": 0, "variable": False, "category": "",
                    "licence": licence_name(copyright_text, real), "updated": "", "covered": -1,
                    "sizes": {}})
                if chinese and not family["chinese"]:
                    family["chinese"] = chinese
                style = style_name(face)
                if style not in family["styles"]:
                    family["styles"].append(style)
                if path not in family["files"]:
                    family["files"].append(path)
                family["sizes"][real] = len(data[real])
                family["variable"] = family["variable"] or "fvar" in face
                languages, scripts, count = coverage(face, english)
                if count > family["covered"]:
                    family["covered"] = count
                    family["languages"], family["scripts"] = languages, scripts
                    family["category"] = category(face, package, english, family["chinese"],
                                                  scripts)
                modified = datetime.datetime.fromtimestamp(entries[real].mtime, datetime.timezone.utc)
                family["updated"] = max(family["updated"], modified.strftime("%Y-%m-%d"))
            except Exception as error:
                print("  %s: %s: %s" % (package, path, error), file=sys.stderr)
    fold_style_names(families)
    for family in families.values():
        family["bytes"] = sum(family["sizes"].values())
    return families


# Words that name a style, not a family; "Webfont" is what web font generators append to a
# face's full name.
# Extra, Ultra and Semi only say something before a weight ("CMU Serif Extra" is a family).
STYLE_WORDS = ["(?:Extra|Ultra|Semi|Demi)[ _-]?(?:Light|Bold|Black)", "Hairline", "Thin", "Demi",
               "Light", "Book", "Regular", "Normal", "Medium", "Bold", "Heavy", "Black", "Italic",
               "Oblique", "Webfont"]
STYLE_SUFFIX = re.compile(r"(?:[ _-]*(?:%s))+" % "|".join(STYLE_WORDS), re.IGNORECASE)
STYLE_WORD = re.compile("|".join(STYLE_WORDS), re.IGNORECASE)


def style_suffix(english, base):
    """The style words that english adds to base ("RobotoBold", "Clear Sans Light", "Roboto
    Condensed Bold Webfont"), or None when it adds anything else."""
    rest = english[len(base):]
    if not english.startswith(base) or not rest or not STYLE_SUFFIX.fullmatch(rest):
        return None
    if rest[0] not in " _-" and not (rest[0].isupper() and base[-1:].isalnum()):
        return None  # glued on only at a capital: "Quicksandlight" names no style
    return [w for w in STYLE_WORD.findall(rest) if w.lower() != "webfont"]


def folded_style(suffix, style):
    """The style of a face of "Family Light" once it is a face of "Family": the family's style
    words, then what its own style adds (Italic, "10", Bold; not a word that the family's
    words hold: the Bold of "Family SemiBold" is its SemiBold), Regular only when nothing
    else."""
    words = list(suffix)
    for word in style.split():
        if not any(word.lower() in w.lower() for w in words):
            words.append(word)
    named = [w for w in words if w.lower() not in ("regular", "normal")]
    return " ".join(named) or "Regular"


def fold_style_names(families):
    """Faces whose family name is another family of the package plus style words (fonts
    without a typographic family name that put the weight into the family name, or whose
    family record is unreadable and the full name stands in) are faces of that family."""
    # Longest names first, each into the shortest family it extends ("RobotoBoldItalic" into
    # "Roboto", not "RobotoBold"), which is itself never folded before it is used.
    names = sorted(families.items(), key=lambda item: len(item[1]["english"]))
    for key, family in reversed(names):
        for base_key, base in names:
            suffix = None if base is family else style_suffix(family["english"], base["english"])
            if suffix is None or base_key not in families:
                continue
            for style in family["styles"]:
                style = folded_style(suffix, style)
                if style not in base["styles"]:
                    base["styles"].append(style)
            base["files"] += [f for f in family["files"] if f not in base["files"]]
            base["sizes"].update(family["sizes"])
            base["variable"] = base["variable"] or family["variable"]
            base["updated"] = max(base["updated"], family["updated"])
            base["chinese"] = base["chinese"] or family["chinese"]
            if family["covered"] > base["covered"]:
                for field in ("covered", "languages", "scripts", "category"):
                    base[field] = family[field]
            del families[key]
            break


def clean(text):
    return re.sub(r"[\t\r\n]", " ", text)


def lines_for(package, record, families):
    version = record["Version"]
    if not families:
        return ["%s\t%s\t" % (package, version) + "\t" * 11]
    lines = []
    for key, f in sorted(families.items()):
        fields = [package, version, key, f["chinese"], f["english"], f["category"],
                  ";".join(f["languages"]), ";".join(f["scripts"]), ";".join(f["styles"]),
                  f["licence"], str(f["bytes"]), "1" if f["variable"] else "0", f["updated"],
                  ";".join(f["files"])]
        lines.append("\t".join(clean(x) for x in fields))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                          "zandrel-snapshot"))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("output", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "snapshot", "debian.tsv.gz"))
    options = parser.parse_args()
    packages = font_packages()
    print("%d packages in the font section" % len(packages), file=sys.stderr)
    os.makedirs(options.scratch, exist_ok=True)

    def work(package):
        record = packages[package]
        deb = fetch(package, record["Version"], options.scratch)
        return lines_for(package, record, read_package(package, record, deb))

    lines, failed = [], []
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(work, name): name for name in sorted(packages)}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            name = futures[future]
            try:
                lines.extend(future.result())
            except Exception as error:
                failed.append(name)
                print("%s: %s" % (name, error), file=sys.stderr)
            if done % 50 == 0:
                print("%d/%d" % (done, len(packages)), file=sys.stderr)
    if failed:
        print("not read: " + " ".join(failed), file=sys.stderr)
    lines.sort()
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    partial = options.output + ".partial"
    with gzip.GzipFile(partial, "wb", compresslevel=9, mtime=0) as out:
        out.write(("\n".join(lines) + "\n").encode("utf-8"))
    os.replace(partial, options.output)
    families = sum(1 for line in lines if line.split("\t")[2])
    print("%d families of %d packages in %s" % (families, len(packages) - len(failed), options.output),
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
