// The parts of the font sources that read what others wrote: package records, copyright
// files, links in package trees, npm's answers, the dev package's index and the digests
// that check downloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/sources/content_hash.h"
#include "catalogue/sources/debian/apt_records.h"
#include "catalogue/sources/debian/package_licence.h"
#include "catalogue/sources/family_index.h"
#include "catalogue/sources/npm/dev_index.h"
#include "catalogue/sources/npm/npm_answer.h"
#include "catalogue/sources/package_archive.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using namespace zandrel::catalogue::sources;

namespace {

// 64 hex digits, the form a SHA-256 must have for a record to be taken; the bad-hash record
// replaces it with "zz".
constexpr char kSha[] = "ee62aac9a4b1dc3a5b414946fbcba5480dc557fe8ac0368342bcb9403e0f5156";

// Gives one stanza as apt prints it. The blank line at its end separates it from the next, so
// stanzas can simply be joined into a dump. The indented line continues the description and must
// not turn up in the summary.
std::string record(const std::string& package, const std::string& version,
                   const std::string& section, const std::string& description,
                   const std::string& sha = kSha) {
    return "Package: " + package + "\nVersion: " + version + "\nInstalled-Size: 2093\n" +
           "Description: " + description + "\n more text\nSection: " + section +
           "\nSize: 1099432\nSHA256: " + sha + "\n\n";
}

// Seven records go in and three come out: the tool is in another section, and a bad name, version
// or hash each drops its record whole. The epoch, tilde and plus in "1:2.0~b1+dfsg-3" are legal in
// a version, and "non-free/fonts" counts as a font section.
TEST(AptRecords, TakesTheFontSectionsWellFormedRecords) {
    const std::string dump =
        record("fonts-smiley-sans", "1.1.1-1", "fonts", "Condensed and oblique Chinese typeface") +
        record("fonts-extra", "1:2.0~b1+dfsg-3", "non-free/fonts", "Extra fonts") +
        record("zandrel-tool", "1.0", "utils", "A tool with fonts") +
        // Names and versions become apt's arguments and file names.
        record("fonts-bad;rm", "1.0", "fonts", "Bad name") +
        record("fonts-badversion", "1.0 -o", "fonts", "Bad version") +
        record("fonts-badhash", "1.0", "fonts", "Bad hash", "zz") +
        record("fonts-old", "1.0", "fonts", "transitional package");
    const std::vector<AptRecord> records = fontRecords(dump);
    // The checks below index up to records[2], so a wrong count has to end the test here.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].package, "fonts-smiley-sans");
    EXPECT_EQ(records[0].summary, "Condensed and oblique Chinese typeface");
    EXPECT_EQ(records[0].size, 1099432u);
    // Installed-Size is in KiB, so 2093 becomes 2143232 bytes, while Size above is in bytes
    // already.
    EXPECT_EQ(records[0].installedBytes, 2093u * 1024);
    EXPECT_EQ(records[0].sha256, kSha);
    EXPECT_EQ(records[1].version, "1:2.0~b1+dfsg-3");
    EXPECT_FALSE(isTransitionalOrMeta(records[0]));
    EXPECT_EQ(records[2].package, "fonts-old");
    // fontRecords() keeps transitional packages; telling them apart is left to this predicate,
    // which here has only the description to go by.
    EXPECT_TRUE(isTransitionalOrMeta(records[2]));
}

// The first paragraph names its licence without the text, which stands in a License paragraph of
// its own at the end. The Apache and GPL texts sit directly in their Files paragraphs. A line with
// only " ." means an empty line in the text.
constexpr char kCopyright[] =
    "Format: machine-readable debian/copyright 1.0\n"
    "\n"
    "Files: *\n"
    "Copyright: 2020 Makers\n"
    "License: OFL-1.1\n"
    "\n"
    "Files: fonts/Special-*.ttf\n"
    "Copyright: 2021 Special Makers\n"
    "License: Apache-2.0\n"
    " Apache text.\n"
    "\n"
    "Files: debian/*\n"
    "Copyright: 2022 Packagers\n"
    "License: GPL-2+\n"
    " GPL text.\n"
    "\n"
    "License: OFL-1.1\n"
    " OFL text.\n"
    " .\n"
    " More OFL text.\n";

TEST(PackageLicence, TheFontsOwnFilesParagraph) {
    const struct {
        std::string copyright;
        std::string font;
        std::string name;
        std::vector<std::string> inText;
        std::vector<std::string> notInText;
    } cases[] = {
        {kCopyright,
         "usr/share/fonts/truetype/x/Plain.ttf",
         "OFL-1.1",
         {"Copyright: 2020 Makers", "OFL text.\n\nMore OFL text."},
         {"GPL", "Apache"}},
        {kCopyright,
         "usr/share/fonts/truetype/x/Special-Bold.ttf",
         "Apache-2.0",
         {"2021 Special Makers", "Apache text."},
         {"GPL", "OFL text"}},
        {"This font is under the SIL Open Font License, see below.\n",
         "X.ttf",
         "OFL-1.1",
         {"SIL Open Font License"},
         {}},
        {"Some words and no licence title.\n", "X.ttf", "", {"Some words"}, {}},
    };
    // The last two cases are free text: a known licence title in it gives the name, and without
    // one the name stays empty, but the text is still handed on.
    for (const auto& c : cases) {
        const PackageLicence licence = licenceOfFont(c.copyright, c.font);
        EXPECT_EQ(licence.name, c.name) << c.font;
        for (const std::string& text : c.inText) {
            EXPECT_NE(licence.text.find(text), std::string::npos) << c.font << "\n" << licence.text;
        }
        for (const std::string& text : c.notInText) {
            EXPECT_EQ(licence.text.find(text), std::string::npos) << c.font << "\n" << licence.text;
        }
    }
}

// Targets are resolved from the folder of the link, or from the package's root when they start
// with a slash. Chain.ttf goes through "../a/Relative.ttf" to Relative.ttf and from there to
// A.ttf.
TEST(PackageTree, LinksAreFollowedOnlyInsideThePackage) {
    using Type = PackageEntry::Type;
    // Each way to fail has its entry. Out.ttf climbs five folders from a place four deep, so it
    // leaves the root. Elsewhere.ttf stays inside but names a file the package does not hold. The
    // two Loop links lead to each other, so the search has to give up. The last entry is neither
    // file nor link.
    const std::vector<PackageEntry> entries = {
        {"usr/share/fonts/a/A.ttf", Type::File, "", "A"},
        {"usr/share/fonts/a/Relative.ttf", Type::Symlink, "A.ttf", ""},
        {"usr/share/fonts/a/Absolute.ttf", Type::Symlink, "/usr/share/fonts/a/A.ttf", ""},
        {"usr/share/fonts/a/Chain.ttf", Type::Symlink, "../a/Relative.ttf", ""},
        {"usr/share/fonts/a/Out.ttf", Type::Symlink, "../../../../../etc/passwd", ""},
        {"usr/share/fonts/a/Elsewhere.ttf", Type::Symlink, "/usr/share/fonts/b/B.ttf", ""},
        {"usr/share/fonts/a/Loop1.ttf", Type::Symlink, "Loop2.ttf", ""},
        {"usr/share/fonts/a/Loop2.ttf", Type::Symlink, "Loop1.ttf", ""},
        {"usr/share/fonts/a", Type::Other, "", ""},
    };
    const struct {
        const char* path;
        const char* resolved;  // nullptr: refused
    } cases[] = {
        {"usr/share/fonts/a/A.ttf", "usr/share/fonts/a/A.ttf"},
        {"usr/share/fonts/a/Relative.ttf", "usr/share/fonts/a/A.ttf"},
        {"usr/share/fonts/a/Absolute.ttf", "usr/share/fonts/a/A.ttf"},
        {"usr/share/fonts/a/Chain.ttf", "usr/share/fonts/a/A.ttf"},
        {"usr/share/fonts/a/Out.ttf", nullptr},
        {"usr/share/fonts/a/Elsewhere.ttf", nullptr},
        {"usr/share/fonts/a/Loop1.ttf", nullptr},
        {"usr/share/fonts/a", nullptr},
        {"../usr/share/fonts/a/A.ttf", nullptr},
    };
    for (const auto& c : cases) {
        const PackageEntry* found = resolveInsidePackage(entries, c.path);
        if (c.resolved == nullptr) {
            EXPECT_EQ(found, nullptr) << c.path;
        } else {
            // A fatal check, because the next line dereferences the pointer.
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_EQ(found->path, c.resolved) << c.path;
        }
    }
}

// "dist.integrity" is one flat key with a dot in it, not a path into a nested object. JSON may
// write a slash as "\/", so the escape has to be undone before the digest is compared with
// anything.
TEST(NpmAnswer, ReadsTheFlatObjectNpmViewPrints) {
    const std::string answer =
        "{\n  \"version\": \"0.4.2\",\n  \"dist.integrity\": \"sha512-Kkc\\/+==\"\n}\n";
    EXPECT_EQ(npmAnswerField(answer, "version"), std::optional<std::string>("0.4.2"));
    EXPECT_EQ(npmAnswerField(answer, "dist.integrity"),
              std::optional<std::string>("sha512-Kkc/+=="));
    EXPECT_EQ(npmAnswerField(answer, "missing"), std::nullopt);
    // A bare string, as npm prints when only one field is asked for, has no fields to look up. The
    // next answer is cut off inside its value and gives nothing rather than "0.4".
    EXPECT_EQ(npmAnswerField("\"0.4.2\"", "version"), std::nullopt);
    EXPECT_EQ(npmAnswerField("{\"version\": \"0.4", "version"), std::nullopt);
}

// A name splits into family, three-digit weight and style: ValleySans_400Regular_Italic gives
// "Regular Italic" under ValleySans. The repeated Regular is listed once, and a constant with a
// value counts like a typed declaration. Left out are the names without a weight, with a two-digit
// weight or without a family, and the last line, which breaks off inside its name.
TEST(DevIndex, ReadsEveryFamilysStylesFromTheDeclarations) {
    const DevIndex index = readDevIndex(
        "// This file is generated by @expo-google-fonts/generator\n"
        "export { useFonts } from './useFonts';\n"
        "export const ValleySans_100Thin: string;\n"
        "export const ValleySans_400Regular: string;\n"
        "export const ValleySans_400Regular_Italic: string;\n"
        "export const ValleySans_400Regular: string;\n"
        "export const ZCOOLKuaiLe_400Regular = 'x.ttf';\n"
        "export const NotAStyle: string;\n"
        "export const Broken_40Regular: string;\n"
        "export const _400Regular: string;\n"
        "export const Cut_700Bo");
    EXPECT_EQ(index, (DevIndex{{"ValleySans", {"Thin", "Regular", "Regular Italic"}},
                               {"ZCOOLKuaiLe", {"Regular"}}}));
}

TEST(DevIndex, NamesThePackageOfAKeyByItsWords) {
    // Checked against the registry's packages; ZCOOLKuaiLe (zcool-kuaile) and MPLUS1p
    // (m-plus-1p) are the snapshot's to know.
    const struct {
        const char* key;
        const char* package;
        const char* name;
    } cases[] = {
        {"ValleySans", "valley-sans", "Valley Sans"},
        {"NotoSansSC", "noto-sans-sc", "Noto Sans SC"},
        {"EBGaramond", "eb-garamond", "EB Garamond"},
        {"GothicA1", "gothic-a1", "Gothic A1"},
        {"B612Mono", "b612-mono", "B612 Mono"},
        {"Baloo2", "baloo-2", "Baloo 2"},
        {"Brygada1918", "brygada-1918", "Brygada 1918"},
        {"ZCOOLKuaiLe", "zcool-kuai-le", "ZCOOL Kuai Le"},
        {"MPLUS1p", "mplus-1p", "MPLUS 1p"},
        {"Abel", "abel", "Abel"},
    };
    // A capital after a small letter starts a word, and so does the last capital of a run before a
    // small letter: EBGaramond gives "EB Garamond". Digits start a word after a longer one, as in
    // "Baloo 2" and "MPLUS 1p", but stay with a single capital, as in "A1" and "B612". The package
    // is the same words in lower case, joined by hyphens.
    for (const auto& c : cases) {
        EXPECT_EQ(packageOfKey(c.key), c.package) << c.key;
        EXPECT_EQ(nameOfKey(c.key), c.name) << c.key;
    }
}

// Compares both digests with those of the system's own tools, so the expected values are not
// computed by the code under test.
TEST(ContentHash, DigestsMatchOpenssl) {
    test::TempXdg xdg;
    const std::string file = xdg.root() + "/digest-input";
    std::string data;
    // The cast keeps the low byte of i * 7. As 7 is odd, every 256 steps give each byte value
    // once, zero included, so reading the file as text or stopping at a null character would show.
    for (int i = 0; i < 300000; ++i) {
        data += static_cast<char>(i * 7);
    }
    test::writeFile(file, data);
    const test::RunResult sha256 = test::runProgram({"/usr/bin/sha256sum", file});
    // sha256sum prints the file's name after the digest; the first 64 characters are the digest
    // alone.
    EXPECT_EQ(sha256HexOfFile(file), std::optional<std::string>(sha256.output.substr(0, 64)));
    const std::string script = xdg.root() + "/sha512.sh";
    // The pipe needs a shell, hence the script. A SHA-512 is 88 characters in base64, more than
    // the 76 at which base64 breaks lines, and -w0 also leaves off the final newline, so the whole
    // output can be compared.
    test::writeFile(script, "openssl dgst -sha512 -binary \"$1\" | base64 -w0");
    const test::RunResult sha512 = test::runProgram({"/bin/sh", script, file});
    EXPECT_EQ(sha512Base64OfFile(file), std::optional<std::string>(sha512.output));
    // A file that cannot be read gives no digest, not the digest of empty data.
    EXPECT_EQ(sha256HexOfFile(xdg.root() + "/missing"), std::nullopt);
}

// A source that lists the families it is given and fetches nothing.
class ListedSource : public CatalogueSource {
public:
    ListedSource(std::string name, std::vector<Family> families)
        : name_(std::move(name)), families_(std::move(families)) {}
    std::string_view name() const override { return name_; }
    std::string_view title() const override { return name_; }
    std::optional<SourceError> unavailable() const override { return std::nullopt; }
    // Hands out a copy with an empty error beside it; fetch() does the reverse, with no value and
    // an error.
    Outcome<std::vector<Family>> list(std::stop_token) override { return {families_, {}}; }
    Outcome<FetchedFamily> fetch(const Family&, const FetchProgress&, std::stop_token) override {
        return {std::nullopt, SourceError{SourceError::Kind::Unavailable, "none", ""}};
    }
    bool isCached(const Family&) const override { return false; }

private:
    std::string name_;
    std::vector<Family> families_;
};

// Sets only what these tests vary; styles stay empty unless the caller fills them in.
Family family(const std::string& id, const std::string& englishName, std::uint64_t bytes) {
    Family made;
    made.id = id;
    made.englishName = englishName;
    made.downloadBytes = bytes;
    return made;
}

// A family of a very large package is left out where a smaller package of any source has it;
// alone there, or in packages of one size, it stays.
TEST(FamilyIndex, LeavesOutLargePackagesCopiesOfFamiliesOfferedSmaller) {
    // The bound itself counts as large: one:tex:gyre has exactly this size and is left out. Being
    // beaten on size is not enough for a small package, so two:google:gyre stays at 300000 bytes
    // beside a copy of 200000.
    const std::uint64_t large = kLargePackageBytes;
    std::vector<std::unique_ptr<CatalogueSource>> sources;
    sources.push_back(std::make_unique<ListedSource>(
        "one", std::vector<Family>{family("one:tex:gyre", "TeX Gyre Adventor", large),
                                   family("one:tex:only", "Aboensis", large),
                                   family("one:tex:same", "Same Size", large),
                                   family("one:tex:unnamed", "", large),
                                   family("one:small:gyre", "TeX Gyre Adventor", 200000),
                                   family("one:mid:mid", "Midway", large - 1)}));
    // Midway is one byte below the bound in the first source and one above it here, so this copy
    // goes. Families without a name are not taken for copies of each other: one:tex:unnamed stays
    // although a small package has an unnamed one too.
    sources.push_back(std::make_unique<ListedSource>(
        "two", std::vector<Family>{family("two:google:gyre", "tex gyre adventor", 300000),
                                   family("two:big:same", "Same Size", large),
                                   family("two:big:mid", "Midway", large + 1),
                                   family("two:google:unnamed", "", 1000)}));
    FamilyIndex index(std::move(sources));
    std::vector<std::string> ids;
    for (const Family& found : index.query({}).families) {
        ids.push_back(found.id);
    }
    // Sorted because the order in which the query lists families is not under test.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"one:mid:mid", "one:small:gyre", "one:tex:only",
                                             "one:tex:same", "one:tex:unnamed", "two:big:same",
                                             "two:google:gyre", "two:google:unnamed"}));
    // A copy that was left out cannot be reached by its id either, not just missing from the list.
    EXPECT_FALSE(index.find("one:tex:gyre").has_value());
}

// A large package's copy stays where it has styles that no smaller package offers (the extra
// weights of a family split in two packages); one whose styles the smaller ones cover goes.
TEST(FamilyIndex, KeepsLargePackagesFamiliesThatAddStyles) {
    const std::uint64_t large = kLargePackageBytes;
    // Every family here has the same name, so only size and styles decide what stays.
    const auto styled = [](const std::string& id, std::uint64_t bytes,
                           std::vector<std::string> styles) {
        Family made = family(id, "Noto Sans CJK SC", bytes);
        made.styles = std::move(styles);
        return made;
    };
    std::vector<std::unique_ptr<CatalogueSource>> sources;
    // Thin and Black are in no smaller package, so one:cjk-extra:sc stays. one:tex:sc offers only
    // "regular", which the small package's "Regular" covers, as case does not count.
    sources.push_back(std::make_unique<ListedSource>(
        "one", std::vector<Family>{styled("one:cjk:sc", 50000, {"Regular", "Bold"}),
                                   styled("one:cjk-extra:sc", large, {"Thin", "Black"}),
                                   styled("one:tex:sc", large + 1, {"regular"})}));
    // two:big:sc is covered by two packages together: Bold comes from one:cjk:sc and Medium from
    // two:google:sc. No single smaller package has both, so styles must be gathered over all
    // sources before a copy is judged.
    sources.push_back(std::make_unique<ListedSource>(
        "two", std::vector<Family>{styled("two:google:sc", 60000, {"Medium"}),
                                   styled("two:big:sc", large, {"Bold", "Medium"})}));
    FamilyIndex index(std::move(sources));
    std::vector<std::string> ids;
    for (const Family& found : index.query({}).families) {
        ids.push_back(found.id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"one:cjk-extra:sc", "one:cjk:sc", "two:google:sc"}));
}

}  // namespace
