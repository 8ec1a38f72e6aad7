#!/usr/bin/python3
"""Builds the metadata snapshot of the npm source (catalogue/sources/snapshot/npm.tsv.gz).

The registry offers no search: the families are those that @expo-google-fonts/dev exports
(one constant per style, `ValleySans_400Regular`). Each family key is matched to its
package (`ValleySans` -> @expo-google-fonts/valley-sans; the words of a key are not always
the words of the family, `ZCOOLKuaiLe` is zcool-kuaile, so the spellings are tried with
`npm view` until one exists), the package is fetched with `npm pack` into a scratch folder
(8 at a time; kept there, so a second run fetches only new versions), its SHA-512 checked,
and its metadata.json (category, subsets) and TTF/OTF files read: names by lumcore's
face-name rule, languages by coverage and styles as make_snapshot.py reads them for the
Debian archive. One line per family (see metadata_snapshot.h); the key column is the
family key in lower case, which the source matches with the dev package at run time; a
family whose package the registry lacks has a line with no version.

usage: make_npm_snapshot.py [--scratch DIR] [--jobs N] [--keep-under MB] [OUTPUT]
Needs npm and python3-fonttools; npm is used as the system configures it.
"""

import argparse
import base64
import concurrent.futures
import gzip
import hashlib
import itertools
import json
import os
import re
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_snapshot import (chinese_name, clean, coverage, faces_of, family_names,  # noqa: E402
                           licence_name, style_name)

SCOPE = "@expo-google-fonts/"
QUIET = ["--no-update-notifier", "--no-fund", "--no-audit"]
# Google's categories as the catalogue's filters name them.
CATEGORIES = {"serif": "serif", "sans-serif": "sans", "display": "display",
              "handwriting": "handwriting", "monospace": "monospace"}
STYLE_KEY = re.compile(r"^([A-Za-z0-9]+)_(\d{3})([A-Za-z]+)(_Italic)?$")


def npm(args, cwd=None):
    return subprocess.run(["npm"] + args + QUIET, cwd=cwd, capture_output=True, text=True)


def pack(wanted, folder):
    """The tarball of wanted in folder (kept from an earlier run when its name matches)."""
    os.makedirs(folder, exist_ok=True)
    run = npm(["pack", wanted, "--json"], cwd=folder)
    if run.returncode != 0:
        raise RuntimeError("npm pack %s: %s" % (wanted, run.stderr.strip()[-400:]))
    answer = json.loads(run.stdout)[0]
    path = os.path.join(folder, answer["filename"])
    digest = "sha512-" + base64.b64encode(hashlib.sha512(open(path, "rb").read()).digest()).decode()
    if digest != answer["integrity"]:
        os.remove(path)
        raise RuntimeError("%s: the tarball does not match its integrity" % wanted)
    return path


def family_keys(scratch):
    """Family key -> its styles, in the dev package's order."""
    tarball = pack(SCOPE + "dev", os.path.join(scratch, "dev"))
    with tarfile.open(tarball) as tar:
        text = tar.extractfile("package/index.d.ts").read().decode("utf-8")
    keys = {}
    for name in re.findall(r"export const ([A-Za-z0-9_]+)", text):
        match = STYLE_KEY.match(name)
        if match:
            style = match.group(3) + (" Italic" if match.group(4) else "")
            keys.setdefault(match.group(1), [])
            if style not in keys[match.group(1)]:
                keys[match.group(1)].append(style)
    return keys


def words(key):
    # A capital before digits stays with them (GothicA1, B612Mono).
    return re.findall(r"[A-Z][0-9]+[a-z]*|[A-Z]+(?![a-z])|[A-Z][a-z]*|[a-z]+|[0-9]+[a-z]*", key)


def spellings(key):
    """Package names a key may stand for, the likeliest first: every word apart (the rule
    the source uses too), then with neighbours joined, then with a capital split off."""
    parts = words(key)
    seen = []
    for joins in range(0, min(3, len(parts))):
        for chosen in itertools.combinations(range(1, len(parts)), joins):
            name, out = "", []
            for index, part in enumerate(parts):
                if index in chosen:
                    out[-1] += part
                else:
                    out.append(part)
            name = "-".join(out).lower()
            if name not in seen:
                seen.append(name)
    for index, part in enumerate(parts):
        if len(part) > 2 and part.isupper():
            split = parts[:index] + [part[0], part[1:]] + parts[index + 1:]
            name = "-".join(split).lower()
            if name not in seen:
                seen.append(name)
    return seen[:40]


def view(package):
    run = npm(["view", package, "name", "version", "description", "dist.integrity", "--json"])
    if run.returncode != 0:
        return None
    return json.loads(run.stdout)


def find_package(key):
    for name in spellings(key):
        answer = view(SCOPE + name)
        if answer and answer.get("name") == SCOPE + name:
            return name, answer
    return None, None


def read_family(key, name, answer, styles, scratch, keep_under):
    version = answer["version"]
    folder = os.path.join(scratch, name)
    wanted = "%s-%s.tgz" % (name, version)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old != wanted:
            os.remove(os.path.join(folder, old))
    tarball = os.path.join(folder, wanted)
    if not os.path.exists(tarball):
        tarball = pack(SCOPE + name + "@" + version, folder)
    metadata, licence_text, fonts = {}, "", []
    with tarfile.open(tarball) as tar:
        for member in tar:
            if not member.isfile():
                continue
            if member.name == "package/metadata.json":
                metadata = json.loads(tar.extractfile(member).read())
            elif member.name == "package/LICENSE_FONT":
                licence_text = tar.extractfile(member).read().decode("utf-8", "replace")
            elif member.name.lower().endswith((".ttf", ".otf")):
                fonts.append((member.name, tar.extractfile(member).read()))
    chinese, english, languages, scripts, covered, variable = "", "", [], [], -1, False
    font_styles, notice = [], ""
    for path, data in sorted(fonts):
        for face in faces_of(data):
            # Older packages have no LICENSE_FONT: the font's own licence notice (name ID 13).
            notice = notice or next((r.toUnicode() for r in face["name"].names
                                     if r.nameID == 13 and r.platformID == 3), "") if "name" in face else notice
            face_chinese, face_english = family_names(face)
            chinese = chinese or face_chinese
            english = english or face_english
            style = style_name(face)
            if style not in font_styles:
                font_styles.append(style)
            variable = variable or "fvar" in face
            face_languages, face_scripts, count = coverage(face, metadata.get("family") or face_english,
                                                          metadata.get("subsets"))
            if count > covered:
                covered, languages, scripts = count, face_languages, face_scripts
    english = metadata.get("family") or english
    chinese = chinese_name(chinese, english)
    size = os.path.getsize(tarball)
    if size > keep_under:  # the few very large ones would fill the scratch disk
        os.remove(tarball)
    return [SCOPE + name, version, key.lower(), chinese, english,
            CATEGORIES.get(metadata.get("category", ""), ""), ";".join(languages),
            ";".join(scripts), ";".join(font_styles or styles), licence_name(licence_text or notice, ""),
            str(sum(len(data) for _, data in fonts)), "1" if variable else "0",
            metadata.get("lastModified", "")[:10], "", str(size)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                          "zandrel-npm-snapshot"))
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--keep-under", type=int, default=20, metavar="MB",
                        help="tarballs kept in the scratch folder for the next run")
    parser.add_argument("output", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "snapshot", "npm.tsv.gz"))
    options = parser.parse_args()
    os.makedirs(options.scratch, exist_ok=True)
    keys = family_keys(options.scratch)
    print("%d families in the dev package" % len(keys), file=sys.stderr)

    def work(key):
        name, answer = find_package(key)
        if name is None:  # the registry lacks it: kept out of the listing until it appears
            return [SCOPE + spellings(key)[0], "", key.lower()] + [""] * 12
        return read_family(key, name, answer, keys[key], options.scratch,
                           options.keep_under << 20)

    lines, failed = [], []
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        futures = {pool.submit(work, key): key for key in sorted(keys)}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            key = futures[future]
            try:
                lines.append("\t".join(clean(x) for x in future.result()))
            except Exception as error:
                failed.append(key)
                print("%s: %s" % (key, error), file=sys.stderr)
            if done % 100 == 0:
                print("%d/%d" % (done, len(keys)), file=sys.stderr)
    if failed:
        print("not read: " + " ".join(sorted(failed)), file=sys.stderr)
    lines.sort()
    os.makedirs(os.path.dirname(os.path.abspath(options.output)), exist_ok=True)
    partial = options.output + ".partial"
    with gzip.GzipFile(partial, "wb", compresslevel=9, mtime=0) as out:
        out.write(("\n".join(lines) + "\n").encode("utf-8"))
    os.replace(partial, options.output)
    absent = sum(1 for line in lines if not line.split("\t")[1])
    print("%d families in %s, %d of them not on the registry" % (len(lines), options.output, absent),
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
