// ZIP archives read without libarchive: archives made at test time by real tools, each read
// both ways, file by file the same; whatever that reading does not fully understand goes to
// libarchive with today's result.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "archive/archive_extraction.h"
#include "archive/libarchive_extraction.h"
#include "archive/zip_extraction.h"
#include "common/path_join.h"
#include "common/unique_fd.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::archive {
namespace {

namespace fs = std::filesystem;

// Relative path to contents; a folder's path ends with "/".
using Tree = std::map<std::string, std::string>;

Tree treeBelow(const std::string& folder) {
    Tree tree;
    if (!fs::exists(folder)) {
        return tree;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = test::readFile(entry.path().string());
        }
    }
    return tree;
}

std::string bigText() {
    std::string text;
    unsigned value = 12345;
    while (text.size() < 600 * 1024) {
        value = value * 1103515245u + 12345u;
        text += "glyph " + std::to_string(value % 5000) + (value % 7 == 0 ? "\n" : " ");
    }
    return text;
}

// What the tools pack: fonts in folders (one with a Chinese name), an empty file and a text
// large enough to take many deflate blocks.
std::string makeSource(const test::TempXdg& xdg) {
    const std::string source = xdg.makeFolder("source");
    fs::create_directories(source + "/sub");
    fs::create_directories(source + "/字体");
    fs::copy_file(test::testData("alpha.ttf"), source + "/alpha.ttf");
    fs::copy_file(test::testData("beta.ttf"), source + "/sub/beta.ttf");
    fs::copy_file(test::testData("cjk.ttf"), source + "/字体/cjk.ttf");
    test::writeFile(source + "/empty.txt", "");
    test::writeFile(source + "/sub/big.txt", bigText());
    return source;
}

struct ZipCase {
    const char* name;
    // A shell script: $1 the archive to write, $2 the source folder, $3 make_zip.py.
    const char* script;
    ZipReading direct = ZipReading::extracted;
    bool extracts = true;  // libarchive's answer, and extractInto's
    EscapingEntryRule escaping = EscapingEntryRule::skip;
    const char* mustHold = nullptr;  // a file the extraction must hold
};

void PrintTo(const ZipCase& c, std::ostream* out) {
    *out << c.name;
}

// The archive read both ways and by extractInto: the same files, or the same failure.
void compareReadings(const test::TempXdg& xdg, const std::string& archivePath, const ZipCase& c) {
    struct stat info {};
    ASSERT_EQ(stat(archivePath.c_str(), &info), 0);
    ExtractionOptions options;
    options.escapingEntries = c.escaping;
    const std::string direct = xdg.makeFolder("direct");
    const std::string libarchive = xdg.makeFolder("libarchive");
    {
        const UniqueFd directRoot(open(direct.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const UniqueFd libarchiveRoot(open(libarchive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_EQ(extractZipDirectly(archivePath, directRoot.get(), options, 3), c.direct);
        EXPECT_EQ(
            extractWithLibarchive(archivePath, info.st_size, libarchiveRoot.get(), options, 3),
            c.extracts);
    }
    const Tree expected = treeBelow(libarchive);
    if (c.direct == ZipReading::extracted) {
        EXPECT_EQ(treeBelow(direct), expected);
    }
    if (c.direct == ZipReading::declined) {
        EXPECT_TRUE(fs::is_empty(direct)) << "nothing is written before libarchive takes over";
    }
    const std::string destination = xdg.root() + "/extracted";
    EXPECT_EQ(extractInto(archivePath, destination, options), c.extracts);
    if (c.extracts) {
        EXPECT_EQ(treeBelow(destination), expected);
        if (c.mustHold != nullptr) {
            EXPECT_TRUE(expected.contains(c.mustHold));
        }
    } else {
        EXPECT_FALSE(fs::exists(destination)) << "nothing half-extracted stays";
    }
}

class ZipReadings : public testing::TestWithParam<ZipCase> {};

TEST_P(ZipReadings, EqualLibarchiveFileByFile) {
    const ZipCase& c = GetParam();
    const test::TempXdg xdg;
    const std::string source = makeSource(xdg);
    const std::string archivePath = xdg.root() + "/made.zip";
    const auto made = test::runProgram({"/bin/sh", "-c", c.script, "sh", archivePath, source,
                                        ZANDREL_TEST_SOURCE_DIR "/archive/make_zip.py"});
    ASSERT_EQ(made.status, 0) << made.output;
    compareReadings(xdg, archivePath, c);
}

// The committed corpus of the extraction tests; script is its file name there.
class CorpusReadings : public testing::TestWithParam<ZipCase> {};

TEST_P(CorpusReadings, EqualLibarchiveFileByFile) {
    const test::TempXdg xdg;
    compareReadings(xdg, test::testData(std::string("corpus/") + GetParam().script), GetParam());
}

const auto caseName = [](const testing::TestParamInfo<ZipCase>& param) {
    return std::string(param.param.name);
};

INSTANTIATE_TEST_SUITE_P(
    Committed, CorpusReadings,
    testing::Values(
        ZipCase{.name = "info_zip", .script = "infozip.zip", .mustHold = "fonts/sub/beta.ttf"},
        ZipCase{.name = "bsdtar_utf8", .script = "bsdtar.zip", .mustHold = "字体/中文.ttf"},
        ZipCase{.name = "python_zip64", .script = "zip64.zip", .mustHold = "big/alpha.ttf"},
        ZipCase{.name = "bars", .script = "bars.zip"},
        ZipCase{
            .name = "aes", .script = "aes.zip", .direct = ZipReading::declined, .extracts = false},
        ZipCase{.name = "info_zip_cp936",
                .script = "infozip-cp936.zip",
                .direct = ZipReading::declined,
                .mustHold = "微软字体.ttf"},
        ZipCase{.name = "info_zip_cp936_backslash",
                .script = "infozip-cp936-backslash.zip",
                .direct = ZipReading::declined,
                .mustHold = "字体/運.ttf"},
        ZipCase{.name = "bsdtar_cp936",
                .script = "bsdtar-cp936.zip",
                .direct = ZipReading::declined,
                .mustHold = "字体/中文.ttf"}),
    caseName);

constexpr const char* kInfoZipAscii = "cd \"$2\" && zip -qr \"$1\" alpha.ttf empty.txt sub";

INSTANTIATE_TEST_SUITE_P(
    MadeByTools, ZipReadings,
    testing::Values(
        ZipCase{.name = "python_deflated",
                .script = "/usr/bin/python3 \"$3\" deflated \"$1\" \"$2\"",
                .mustHold = "字体/cjk.ttf"},
        ZipCase{.name = "python_stored", .script = "/usr/bin/python3 \"$3\" stored \"$1\" \"$2\""},
        ZipCase{.name = "python_zip64", .script = "/usr/bin/python3 \"$3\" zip64 \"$1\" \"$2\""},
        ZipCase{.name = "python_data_descriptors",
                .script = "/usr/bin/python3 \"$3\" descriptors \"$1\" \"$2\""},
        ZipCase{.name = "info_zip_deflated", .script = kInfoZipAscii, .mustHold = "sub/big.txt"},
        ZipCase{.name = "info_zip_stored",
                .script = "cd \"$2\" && zip -0 -qr \"$1\" alpha.ttf empty.txt sub"},
        ZipCase{.name = "bsdtar_deflated",
                .script = "cd \"$2\" && bsdtar --format zip -cf \"$1\" ."},
        ZipCase{.name = "bsdtar_stored",
                .script = "cd \"$2\" && bsdtar --format zip --options zip:compression=store "
                          "-cf \"$1\" ."},
        ZipCase{.name = "escaping_names_skipped",
                .script = "/usr/bin/python3 \"$3\" escaping \"$1\" \"$2\"",
                .mustHold = "ok.ttf"},
        ZipCase{.name = "escaping_names_fail",
                .script = "/usr/bin/python3 \"$3\" escaping \"$1\" \"$2\"",
                .direct = ZipReading::failed,
                .extracts = false,
                .escaping = EscapingEntryRule::failArchive},
        ZipCase{.name = "corrupted_crc_stored",
                .script = "/usr/bin/python3 \"$3\" bad-crc-stored \"$1\" \"$2\"",
                .direct = ZipReading::failed,
                .extracts = false},
        ZipCase{.name = "corrupted_crc_deflated",
                .script = "/usr/bin/python3 \"$3\" bad-crc-deflated \"$1\" \"$2\"",
                .direct = ZipReading::failed,
                .extracts = false},
        // What goes to libarchive, with today's result.
        ZipCase{.name = "info_zip_unflagged_utf8_names",
                .script = "cd \"$2\" && zip -qr \"$1\" .",
                .direct = ZipReading::declined,
                .mustHold = "字体/cjk.ttf"},
        ZipCase{.name = "gbk_name_unflagged",
                .script = "/usr/bin/python3 \"$3\" gbk \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .mustHold = "字体.ttf"},
        ZipCase{.name = "encrypted",
                .script = "cd \"$2\" && zip -q -P secret \"$1\" alpha.ttf",
                .direct = ZipReading::declined,
                .extracts = false},
        ZipCase{.name = "truncated",
                .script = "/usr/bin/python3 \"$3\" truncated \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .extracts = false},
        ZipCase{.name = "symbolic_link",
                .script = "/usr/bin/python3 \"$3\" symlink \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .mustHold = "font.ttf"},
        ZipCase{.name = "overlapping_entries",
                .script = "/usr/bin/python3 \"$3\" overlapping \"$1\" \"$2\"",
                .direct = ZipReading::declined},
        ZipCase{.name = "local_size_differs",
                .script = "/usr/bin/python3 \"$3\" local-size \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .extracts = false},
        ZipCase{.name = "entry_too_large_to_hold",
                .script = "/usr/bin/python3 \"$3\" large \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .mustHold = "large.bin"},
        ZipCase{.name = "local_name_differs",
                .script = "/usr/bin/python3 \"$3\" renamed-local \"$1\" \"$2\"",
                .direct = ZipReading::declined,
                .mustHold = "zlpha.ttf"}),
    caseName);

// Progress climbs to 100, and a stop before the start extracts nothing and leaves nothing.
TEST(ZipReading, ReportsProgressAndStops) {
    const test::TempXdg xdg;
    const std::string source = makeSource(xdg);
    const std::string archivePath = xdg.root() + "/made.zip";
    ASSERT_EQ(test::runProgram({"/bin/sh", "-c", kInfoZipAscii, "sh", archivePath, source}).status,
              0);
    std::vector<int> reported;
    ExtractionOptions options;
    options.progress = [&](int percent) { reported.push_back(percent); };
    EXPECT_TRUE(extractInto(archivePath, xdg.root() + "/out", options));
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 100);

    std::stop_source stop;
    stop.request_stop();
    options.stop = stop.get_token();
    EXPECT_FALSE(extractInto(archivePath, xdg.root() + "/stopped", options));
    EXPECT_FALSE(fs::exists(xdg.root() + "/stopped"));
}

}  // namespace
}  // namespace zandrel::archive
