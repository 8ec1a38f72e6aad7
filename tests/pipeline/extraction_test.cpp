// Installing archives of the work folder: real archives, hostile ones included, the real
// helper library and lumload.

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/pipeline/archive_extraction.h"
#include "app/pipeline/font_installation.h"
#include "app/pipeline/font_processing.h"
#include "app/pipeline/store_files.h"
#include "common/path_join.h"
#include "common/unique_fd.h"
#include "platform/session_fonts.h"
#include "recovery/font_recovery.h"
#include "tests/fontlib/lumcore_library.h"
#include "tests/pipeline/pipeline_harness.h"

using namespace zandrel;
using test::PipelineHarness;

namespace {

using Names = std::set<std::string>;

constexpr const char* kCjkFont = "美咲ゴシック.ttf";
constexpr const char* kGone = "(gone)";

}  // namespace

struct ArchiveCase {
    const char* name;
    const char* fixture;
    const char* savedAs;  // the archive's name in the work folder
    bool extracts;
    Names stored;
    const char* folder;  // the extraction folder's name
    Names leftInFolder;  // files left below it; {kGone} when it is gone
};

void PrintTo(const ArchiveCase& c, std::ostream* out) {
    *out << c.name;
}

class Archives : public testing::TestWithParam<ArchiveCase> {};

TEST_P(Archives, InstallOnlyWhatIsSafe) {
    const ArchiveCase& c = GetParam();
    PipelineHarness harness;
    const std::string archive = harness.copyToWork(c.fixture, c.savedAs);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    processing.InstallFontArchive(archive);
    harness.waitForActivation();

    EXPECT_EQ(test::pathExists(archive), !c.extracts) << "a failed extraction keeps it";
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"), c.stored);
    const std::string folder = harness.workPath(c.folder);
    if (c.leftInFolder == Names{kGone}) {
        EXPECT_FALSE(test::pathExists(folder));
    } else {
        EXPECT_EQ(PipelineHarness::filesBelow(folder), c.leftInFolder);
    }
    Names activated;
    for (const std::string& name : c.stored) {
        activated.insert(harness.storePath(name));
    }
    EXPECT_EQ(harness.activatedFiles(), activated);
    // Nothing lands outside the extraction folder and the store.
    Names work;
    if (!c.extracts) {
        work.insert(c.savedAs);
    }
    if (c.leftInFolder != Names{kGone}) {
        work.insert(c.folder);
    }
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"), work);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder()),
              (Names{"donwtmp", "lianshiziti", "lumcore.so", "lumcorert.so", "lumload"}));
    EXPECT_EQ(PipelineHarness::entries(harness.xdg().root()),
              (Names{"Program Files Zandrel", "cache", "config", "data", "home", "runtime",
                     "system fonts"}));
    EXPECT_FALSE(test::pathExists("/abs/y.ttf"));
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, Archives,
    testing::Values(
        ArchiveCase{
            "Zip", "archives/fonts.zip", "fonts.zip", true, {"a.ttf", "b.ttf"}, "fonts", {kGone}},
        ArchiveCase{"Rar",
                    "pipeline-archives/fonts.rar",
                    "fonts.rar",
                    true,
                    {"a.ttf", "b.ttf"},
                    "fonts",
                    {kGone}},
        ArchiveCase{"DoubledExtension",
                    "archives/fonts.zip",
                    "a.zip.zip",
                    true,
                    {"a.ttf", "b.ttf"},
                    "a",
                    {kGone}},
        ArchiveCase{"UpperCaseZip",
                    "archives/fonts.zip",
                    "fonts.ZIP",
                    true,
                    {"a.ttf", "b.ttf"},
                    "fonts",
                    {kGone}},
        ArchiveCase{"TraversalZip",
                    "archives/traversal.zip",
                    "traversal.zip",
                    true,
                    {"ok.ttf"},
                    "traversal",
                    {kGone}},
        ArchiveCase{"TraversalRar",
                    "pipeline-archives/traversal.rar",
                    "traversal.rar",
                    true,
                    {"ok.ttf"},
                    "traversal",
                    {kGone}},
        ArchiveCase{"TraversalBackslashZip",
                    "pipeline-archives/traversal-backslash.zip",
                    "traversal-backslash.zip",
                    true,
                    {"ok.ttf"},
                    "traversal-backslash",
                    {kGone}},
        ArchiveCase{"SymlinkZip",
                    "archives/symlink.zip",
                    "symlink.zip",
                    true,
                    {"font.ttf"},
                    "symlink",
                    {kGone}},
        ArchiveCase{"SymlinkRar",
                    "pipeline-archives/symlink.rar",
                    "symlink.rar",
                    true,
                    {"font.ttf"},
                    "symlink",
                    {kGone}},
        // The format is read off the archive's first bytes, whatever its name says.
        ArchiveCase{"MixedCaseZip",
                    "pipeline-archives/Fonts.Zip",
                    "Fonts.Zip",
                    true,
                    {"c.ttf"},
                    "Fonts",
                    {kGone}},
        ArchiveCase{"ZipNamedRar",
                    "archives/fonts.zip",
                    "fonts.rar",
                    true,
                    {"a.ttf", "b.ttf"},
                    "fonts",
                    {kGone}},
        ArchiveCase{"RarNamedZip",
                    "pipeline-archives/fonts.rar",
                    "fonts.zip",
                    true,
                    {"a.ttf", "b.ttf"},
                    "fonts",
                    {kGone}},
        ArchiveCase{"Rar5NamedZip",
                    "pipeline-archives/rar/test_read_format_rar5_compressed.rar",
                    "rar5.zip",
                    true,
                    {},
                    "rar5",
                    {"test.bin"}},
        ArchiveCase{"EmptyZipNamedRar", "archives/empty.zip", "empty.rar", true, {}, "empty", {}},
        ArchiveCase{"FontNamedZip", "alpha.ttf", "alpha.zip", false, {}, "alpha", {kGone}},
        ArchiveCase{"FontNamedRar", "alpha.ttf", "alpha.rar", false, {}, "alpha", {kGone}},
        ArchiveCase{"PageNamed7z", "archives/not-a-zip.zip", "page.7z", false, {}, "page", {kGone}},
        // Any format libarchive reads installs: 7z, tar, compressed tar (make_corpus.sh).
        ArchiveCase{"SevenZip",
                    "corpus/bsdtar.7z",
                    "bsdtar.7z",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar",
                    {kGone}},
        ArchiveCase{"Tar",
                    "corpus/bsdtar.tar",
                    "bsdtar.tar",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar",
                    {kGone}},
        ArchiveCase{"GzipTar",
                    "corpus/bsdtar.tar.gz",
                    "bsdtar.tar.gz",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar.tar",
                    {kGone}},
        ArchiveCase{"XzTar",
                    "corpus/bsdtar.tar.xz",
                    "bsdtar.tar.xz",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar.tar",
                    {kGone}},
        ArchiveCase{"Bzip2Tar",
                    "corpus/bsdtar.tar.bz2",
                    "bsdtar.tar.bz2",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar.tar",
                    {kGone}},
        ArchiveCase{"ZstdTarNamedZip",
                    "corpus/bsdtar.tar.zst",
                    "bsdtar.zip",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar",
                    {kGone}},
        ArchiveCase{
            "NotAZip", "archives/not-a-zip.zip", "not-a-zip.zip", false, {}, "not-a-zip", {kGone}},
        ArchiveCase{"SetupOnly",
                    "pipeline-archives/setup-only.zip",
                    "setup-only.zip",
                    true,
                    {},
                    "setup-only",
                    {"sub/setup.exe"}},
        ArchiveCase{"TwoFiles",
                    "pipeline-archives/two-files.zip",
                    "two-files.zip",
                    true,
                    {},
                    "two-files",
                    {"license.txt", "readme.txt"}},
        // foo.ttf and FOO.TTF: the first listed takes the name.
        ArchiveCase{"DuplicateNamesInTwoCases",
                    "pipeline-archives/dup-case.zip",
                    "dup-case.zip",
                    true,
                    {"FOO.TTF"},
                    "dup-case",
                    {kGone}},
        ArchiveCase{"NonAsciiZip", "archives/cjk.zip", "cjk.zip", true, {kCjkFont}, "cjk", {kGone}},
        ArchiveCase{"NonAsciiRar",
                    "pipeline-archives/cjk.rar",
                    "cjk.rar",
                    true,
                    {kCjkFont},
                    "cjk",
                    {kGone}},
        // The second of two same-name headers comes without a name and is left out.
        ArchiveCase{"SameNameRar",
                    "pipeline-archives/same-name.rar",
                    "same-name.rar",
                    true,
                    {"dup.ttf", "ok.ttf"},
                    "same-name",
                    {kGone}},
        ArchiveCase{"Rar5",
                    "pipeline-archives/rar/test_read_format_rar5_compressed.rar",
                    "rar5.rar",
                    true,
                    {},
                    "rar5",
                    {"test.bin"}},
        // Every header after the first fails the same way: the reader stops there.
        ArchiveCase{"MalformedRar5",
                    "pipeline-archives/rar/test_read_format_rar5_dirdata.rar",
                    "dirdata.rar",
                    false,
                    {},
                    "dirdata",
                    {kGone}},
        // Encrypted data fails on reading; nothing extracted before it stays.
        ArchiveCase{"EncryptedRar4",
                    "pipeline-archives/rar/test_read_format_rar4_encrypted.rar",
                    "encrypted4.rar",
                    false,
                    {},
                    "encrypted4",
                    {kGone}},
        ArchiveCase{"EncryptedRar5",
                    "pipeline-archives/rar/test_read_format_rar5_encrypted.rar",
                    "encrypted5.rar",
                    false,
                    {},
                    "encrypted5",
                    {kGone}},
        ArchiveCase{"EncryptedHeaders",
                    "pipeline-archives/rar/test_read_format_rar_encryption_header.rar",
                    "headers.rar",
                    false,
                    {},
                    "headers",
                    {kGone}},
        // Archives as real tools make them (tests/data/corpus/make_corpus.sh).
        ArchiveCase{"InfoZip",
                    "corpus/infozip.zip",
                    "infozip.zip",
                    true,
                    {"alpha.ttf", "beta.ttf"},
                    "infozip",
                    {kGone}},
        // Names in code page 936 without a UTF-8 mark are read as Chinese Windows reads them.
        ArchiveCase{"InfoZipCodePage936",
                    "corpus/infozip-cp936.zip",
                    "infozip-cp936.zip",
                    true,
                    {"微软字体.ttf"},
                    "infozip-cp936",
                    {kGone}},
        ArchiveCase{"Bsdtar",
                    "corpus/bsdtar.zip",
                    "bsdtar.zip",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar",
                    {kGone}},
        ArchiveCase{"BsdtarCodePage936",
                    "corpus/bsdtar-cp936.zip",
                    "bsdtar-cp936.zip",
                    true,
                    {"中文.ttf", "b.otf"},
                    "bsdtar-cp936",
                    {kGone}},
        ArchiveCase{"Rar4CodePage936",
                    "corpus/rar4-cp936.rar",
                    "rar4-cp936.rar",
                    true,
                    {"宋体.ttf"},
                    "rar4-cp936",
                    {kGone}},
        // "\" separates folders, but not inside a character: 0x5C is also a trail byte in
        // code page 936 (運 and 錦), and RAR 4 names reach us with every 0x5C as "/".
        ArchiveCase{"InfoZipCodePage936Backslashes",
                    "corpus/infozip-cp936-backslash.zip",
                    "infozip-cp936-backslash.zip",
                    true,
                    {"運.ttf", "錦繡.ttf"},
                    "infozip-cp936-backslash",
                    {kGone}},
        ArchiveCase{"Rar4CodePage936Backslashes",
                    "corpus/rar4-cp936-backslash.rar",
                    "rar4-cp936-backslash.rar",
                    true,
                    {"運.ttf", "錦繡.ttf"},
                    "rar4-cp936-backslash",
                    {kGone}},
        ArchiveCase{
            "PythonZip64", "corpus/zip64.zip", "zip64.zip", true, {"alpha.ttf"}, "zip64", {kGone}},
        // "|" in a name becomes "｜": it can no longer split the font list.
        ArchiveCase{"BarsInNames",
                    "corpus/bars.zip",
                    "bars.zip",
                    true,
                    {"a｜b.ttf", "outside.ttf"},
                    "bars",
                    {kGone}},
        // A plain font, then an AES-encrypted one: a clear failure, the plain one is not
        // left behind either.
        ArchiveCase{"AesEncryptedEntry", "corpus/aes.zip", "aes.zip", false, {}, "aes", {kGone}},
        ArchiveCase{"SevenZipNamedRar",
                    "corpus/7z-named.rar",
                    "7z-named.rar",
                    true,
                    {"中文.ttf", "b.otf"},
                    "7z-named",
                    {kGone}}),
    [](const testing::TestParamInfo<ArchiveCase>& param) { return std::string(param.param.name); });

// Names that leave no folder of the archive's own are refused before anything is written.
TEST(ExtractArchive, RefusesNamesWithoutAFolderOfTheirOwn) {
    for (const char* name : {".zip", "..zip", "fonts", "fonts.z ip"}) {
        PipelineHarness harness;
        const std::string archive = harness.copyToWork("archives/fonts.zip", name);
        pipeline::rg_KXZiTiChuLiLei processing(harness.context());
        const Names work = PipelineHarness::entries(harness.programFolder() + "donwtmp");
        const Names program = PipelineHarness::entries(harness.programFolder());

        EXPECT_EQ(processing.ExtractArchive(archive), "解压失败") << name;
        processing.InstallFontArchive(archive);
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"), work) << name;
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder()), program) << name;
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"), Names{});
    }
}

// A ZIP archive of many entries, made by bsdtar from two archives so that one name is
// stored twice: several readers take their shares of it at once.
class ManyEntries : public testing::Test {
protected:
    void SetUp() override {
        const std::string first = harness.xdg().makeFolder("first");
        const std::string second = harness.xdg().makeFolder("second");
        std::mt19937 random(7);
        for (int i = 0; i < 64; ++i) {
            std::string content(48 * 1024 + static_cast<size_t>(i) * 1531, '\0');
            for (char& c : content) {
                c = static_cast<char>(random() % 16);  // compresses, yet spans many blocks
            }
            const std::string name = "font" + std::to_string(i) + ".ttf";
            test::writeFile(joinPath(i < 32 ? first : second, name), content);
            contents[name] = content;
        }
        for (int i = 0; i < 8; ++i) {
            const std::string name = "twice" + std::to_string(i) + ".ttf";
            test::writeFile(joinPath(first, name), "first entry");
            test::writeFile(joinPath(second, name), "last entry");
            contents[name] = "last entry";
        }
        const std::string a = harness.xdg().root() + "/a.zip";
        const std::string b = harness.xdg().root() + "/b.zip";
        archive = harness.workPath("many.zip");
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"bsdtar", "--format", "zip", "-cf", a, "-C", first, "."},
                 {"bsdtar", "--format", "zip", "-cf", b, "-C", second, "."},
                 {"bsdtar", "--format", "zip", "-cf", archive, "@" + a, "@" + b}}) {
            ASSERT_EQ(test::runProgram(command).status, 0) << command.back();
        }
    }

    PipelineHarness harness;
    std::map<std::string, std::string> contents;
    std::string archive;
};

TEST_F(ManyEntries, EveryFileArrivesWholeAndANameStoredTwiceEndsWithItsLastEntry) {
    EXPECT_EQ(pipeline::extractArchive(archive), harness.workPath("many"));
    std::map<std::string, std::string> found;
    for (const std::string& name : PipelineHarness::filesBelow(harness.workPath("many"))) {
        found[name] = test::readFile(joinPath(harness.workPath("many"), name));
    }
    EXPECT_EQ(found.size(), contents.size());
    EXPECT_TRUE(found == contents) << "a file differs from its entry, or a first entry won";
}

// A RAR archive that is not solid is read by as many readers as a ZIP one: the same files.
TEST_F(ManyEntries, EveryFileOfARarArchiveArrivesWholeAndANameStoredTwiceEndsWithItsLastEntry) {
    // The same entries, stored, as make_rar.py writes them.
    const std::string rar = harness.workPath("many.rar");
    std::vector<std::string> rarCommand = {"python3", test::testData("make_rar.py"), rar};
    for (const char* folder : {"first", "second"}) {
        const std::string path = joinPath(harness.xdg().root(), folder);
        for (const std::string& name : PipelineHarness::filesBelow(path)) {
            rarCommand.push_back(name + "=" + joinPath(path, name));
        }
    }
    ASSERT_EQ(test::runProgram(rarCommand).status, 0);

    EXPECT_EQ(pipeline::extractArchive(rar), harness.workPath("many"));
    std::map<std::string, std::string> found;
    for (const std::string& name : PipelineHarness::filesBelow(harness.workPath("many"))) {
        found[name] = test::readFile(joinPath(harness.workPath("many"), name));
    }
    EXPECT_EQ(found.size(), contents.size());
    EXPECT_TRUE(found == contents) << "a file differs from its entry, or a first entry won";
}

// One entry that cannot be read, in turn at several places of the archive: whichever reader
// meets it, the whole extraction fails and leaves nothing.
TEST_F(ManyEntries, ADamagedEntryAnywhereFailsTheWholeExtraction) {
    const std::string intact = test::readFile(archive);
    std::vector<size_t> entries;  // where each entry's local header starts
    for (size_t at = intact.find("PK\x03\x04"); at != std::string::npos;
         at = intact.find("PK\x03\x04", at + 4)) {
        entries.push_back(at);
    }
    ASSERT_GT(entries.size(), 64u);
    for (size_t i = 8; i + 1 < entries.size(); i += 9) {
        if (entries[i + 1] - entries[i] < 4096) {
            continue;  // a folder or a short file: too little data to damage
        }
        SCOPED_TRACE(i);
        std::string bytes = intact;
        for (size_t at = entries[i] + 64; at + 16 < entries[i + 1]; at += 97) {
            bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
        }
        test::writeFile(archive, bytes);

        EXPECT_EQ(pipeline::extractArchive(archive), "解压失败");
        EXPECT_FALSE(test::pathExists(harness.workPath("many")));
    }
}

TEST(ExtractArchive, AnswersTheFolderWithTheArchivesPaths) {
    PipelineHarness harness;
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    EXPECT_EQ(processing.ExtractArchive(archive), harness.workPath("fonts"));
    EXPECT_EQ(PipelineHarness::filesBelow(harness.workPath("fonts")),
              (Names{"a.ttf", "readme.txt", "sub/b.ttf"}));
}

// A name taken in the store, in any letter case, keeps the stored file, which is activated
// again; the store folder is made again when it is missing.
TEST(InstallFontArchive, KeepsTheStoredFileOfATakenName) {
    PipelineHarness harness;
    std::filesystem::copy_file(test::testData("alpha.ttf"), harness.storePath("A.TTF"));
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    processing.InstallFontArchive(archive);
    harness.waitForActivation();

    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (Names{"A.TTF", "b.ttf"}));
    EXPECT_EQ(test::readFile(harness.storePath("A.TTF")),
              test::readFile(test::testData("alpha.ttf")));
    EXPECT_EQ(harness.activatedFiles(),
              (Names{harness.storePath("A.TTF"), harness.storePath("b.ttf")}));
}

TEST(InstallFontArchive, MakesAMissingStoreFolder) {
    PipelineHarness harness;
    std::filesystem::remove(harness.programFolder() + "lianshiziti");
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    processing.InstallFontArchive(archive);
    harness.waitForActivation();

    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (Names{"a.ttf", "b.ttf"}));
    EXPECT_EQ(harness.activatedFiles().size(), 2u);
}

// Fonts are extracted on the store's own file system, also when it is another than the work
// folder's: the store holds them whole, they are activated, and nothing of the extraction
// is left.
TEST(InstallFontArchive, StoresOnTheSameAndOnAnotherFileSystem) {
    for (const bool elsewhere : {false, true}) {
        PipelineHarness harness;
        const std::string store = harness.programFolder() + "lianshiziti";
        std::string other = "/dev/shm/zandrel-store-XXXXXX";
        if (elsewhere) {
            if (mkdtemp(other.data()) == nullptr) {
                GTEST_SKIP() << "no /dev/shm for a store on another file system";
            }
            std::filesystem::remove(store);
            std::filesystem::create_directory_symlink(other, store);
        }
        const std::string archive = harness.workPath("fonts.zip");
        std::filesystem::copy_file(test::testData("archives/fonts.zip"), archive);
        const std::string expected = harness.workPath("expected.zip");
        std::filesystem::copy_file(archive, expected);
        const std::string unpacked = pipeline::extractArchive(expected);
        pipeline::rg_KXZiTiChuLiLei processing(harness.context());

        processing.InstallFontArchive(archive);
        harness.waitForActivation();

        EXPECT_EQ(PipelineHarness::entries(store), (Names{"a.ttf", "b.ttf"})) << elsewhere;
        EXPECT_EQ(test::readFile(harness.storePath("a.ttf")), test::readFile(unpacked + "/a.ttf"));
        EXPECT_EQ(test::readFile(harness.storePath("b.ttf")),
                  test::readFile(unpacked + "/sub/b.ttf"));
        EXPECT_EQ(harness.activatedFiles(),
                  (Names{harness.storePath("a.ttf"), harness.storePath("b.ttf")}));
        EXPECT_FALSE(test::pathExists(harness.workPath("fonts")));
        EXPECT_FALSE(test::pathExists(archive));
        if (elsewhere) {
            std::filesystem::remove_all(other);
        }
    }
}

// "|" in entry names once split the font list: "a|b.ttf" copied b.ttf of the current
// folder, "x|/proc/self/cwd/outside.ttf" a file outside. Now both store the archive's own
// font under the name with "｜".
TEST(InstallFontArchive, BarsInNamesCopyOnlyTheArchivesFonts) {
    PipelineHarness harness;
    const std::string elsewhere = harness.xdg().makeFolder("current folder");
    for (const char* name : {"b.ttf", "outside.ttf", "x"}) {
        std::filesystem::copy_file(test::testData("beta.ttf"), elsewhere + "/" + name);
    }
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    const std::string archive = harness.copyToWork("corpus/bars.zip", "bars.zip");

    pipeline::installFontArchive({harness.programFolder()}, harness.context().meijuziti, archive);
    harness.waitForActivation();
    std::filesystem::current_path(before);

    const std::string alpha = test::readFile(test::testData("alpha.ttf"));
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (Names{"a｜b.ttf", "outside.ttf"}));
    EXPECT_EQ(test::readFile(harness.storePath("a｜b.ttf")), alpha);
    EXPECT_EQ(test::readFile(harness.storePath("outside.ttf")), alpha);
}

namespace {

std::string g_listedFolder;
std::atomic<bool> g_stopWhenListed{false};
std::stop_source* g_stop = nullptr;

// The helper library's answer with paths that no extraction wrote beside one it did.
const char* listWithForeignPaths(const char* folder) {
    static std::string list;
    g_listedFolder = folder;
    list = std::string(folder) + "/a.ttf||" + test::testData("beta.ttf") + "||" + folder +
           "/../fonts.zip||" + folder + "/./sub/b.ttf||sub/b.ttf||" + folder + "/sub//b.ttf";
    return list.c_str();
}

// The real list, with the stop request raised as it is given.
const char* listThenStop(const char* folder) {
    if (g_stopWhenListed && g_stop != nullptr) {
        g_stop->request_stop();
    }
    return test::LumcoreLibrary::get().meijuziti(folder);
}

}  // namespace

TEST(InstallFontArchive, TakesOnlyFilesBelowItsExtractionFolder) {
    PipelineHarness harness;
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");

    EXPECT_EQ(
        pipeline::installFontArchive({harness.programFolder()}, listWithForeignPaths, archive),
        pipeline::Installation::Done);
    harness.waitForActivation();

    // The archive was extracted into a staging folder of the store, which is gone now.
    EXPECT_EQ(g_listedFolder.rfind(harness.storePath(".zandrel-staging-"), 0), 0u)
        << g_listedFolder;
    EXPECT_FALSE(test::pathExists(g_listedFolder));
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"), Names{"a.ttf"});
}

// lumload starts while the fonts go to the disk and reads them where they wait; the archive
// goes once every font is on disk, while lumload runs: its deletion mostly waits for the file
// system, which lumload's work hides. What is left of the staging folder goes after lumload
// has ended. A stand-in lumload takes the two stand-ins, says it has read them, waits for the
// answers, notes them and what the store held then, says when it runs, and ends when the test
// lets it (after the archive is gone).
TEST(InstallFontArchive, DeletesTheArchiveWhileLumloadRunsOnceEveryFontIsStored) {
    PipelineHarness harness;
    const std::string started = harness.workPath("started.fifo");
    const std::string release = harness.workPath("release.fifo");
    const std::string seen = harness.xdg().root() + "/seen";
    const std::string answers = harness.xdg().root() + "/answers";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
    const std::string activator = harness.programFolder() + "lumload";
    const std::string work = harness.programFolder() + "donwtmp/";
    const std::string store = harness.programFolder() + "lianshiziti/";
    std::filesystem::remove(activator);
    // It takes its list away, as lumload does.
    test::writeFile(activator,
                    "#!/bin/bash\nrm '" + work + "'\"${1#-vizozedr:}\"\n" +
                        "read -r -d '' -u 3 a; read -r -d '' -u 3 b; printf 1 >&3\n" +
                        "read -r -n 2 -u 3 answers; echo \"$answers\" > '" + answers + "'\n" +
                        "ls -A '" + store + "' | sed 's/staging-.*/staging-/' > '" + seen +
                        "'\necho running > '" + started + "'\nread line < '" + release + "'\n");
    std::filesystem::permissions(activator, std::filesystem::perms::owner_all);
    const UniqueFd watch(inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(watch.valid());
    ASSERT_GE(inotify_add_watch(watch.get(), work.c_str(), IN_DELETE), 0);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    std::thread installation([&] { processing.InstallFontArchive(archive); });
    std::ifstream(started).ignore();  // returns once the stand-in runs
    // The archive's deletion, while the stand-in waits (a guard of 60 s against a hang).
    bool archiveDeleted = false;
    alignas(inotify_event) char events[4096];
    for (pollfd ready{watch.get(), POLLIN, 0}; !archiveDeleted && poll(&ready, 1, 60000) == 1;) {
        const ssize_t got = read(watch.get(), events, sizeof events);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            archiveDeleted =
                archiveDeleted || (event->len > 0 && event->name == std::string("fonts.zip"));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    EXPECT_TRUE(archiveDeleted);
    std::ofstream(release) << "\n";
    installation.join();

    // Both fonts in place, and the store as the stand-in found it then: every font, and the
    // staging folder they were renamed from.
    EXPECT_EQ(test::readFile(answers), "11\n");
    EXPECT_EQ(test::readFile(seen), ".zandrel-staging-\na.ttf\nb.ttf\n");
    EXPECT_FALSE(test::pathExists(archive));
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (Names{"a.ttf", "b.ttf"}));
}

// Stopped before extraction or between files: the archive stays for the next request, no
// extraction folder and no partial store file are left; asking again installs it all.
TEST(InstallFontArchive, AStopLeavesNothingHalfDone) {
    for (bool stopWhenListed : {false, true}) {
        PipelineHarness harness;
        const FontStore store{harness.programFolder()};
        const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
        std::stop_source stop;
        if (!stopWhenListed) {
            stop.request_stop();
        }
        g_stop = &stop;
        g_stopWhenListed = stopWhenListed;

        EXPECT_EQ(pipeline::installFontArchive(store, listThenStop, archive, stop.get_token()),
                  pipeline::Installation::Stopped);
        harness.waitForActivation();
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"),
                  Names{"fonts.zip"});
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"), Names{});

        g_stopWhenListed = false;
        EXPECT_EQ(pipeline::installFontArchive(store, listThenStop, archive),
                  pipeline::Installation::Done);
        harness.waitForActivation();
        EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
                  (Names{"a.ttf", "b.ttf"}));
        g_stop = nullptr;
    }
}

// A move into the store never takes a name that is there: both files stay as they were.
TEST(MoveToNewFile, NeverReplacesAFile) {
    PipelineHarness harness;
    const std::string store = harness.programFolder() + "lianshiziti";
    const std::string alpha = test::readFile(test::testData("alpha.ttf"));
    const std::string beta = test::readFile(test::testData("beta.ttf"));
    std::filesystem::copy_file(test::testData("alpha.ttf"), store + "/a.ttf");
    const std::string extracted = harness.workPath("b.ttf");
    std::filesystem::copy_file(test::testData("beta.ttf"), extracted);
    ASSERT_TRUE(pipeline::flushToDisk({extracted}));

    std::error_code ec;
    pipeline::moveToNewFile(extracted, store + "/a.ttf", ec);
    EXPECT_EQ(ec, std::errc::file_exists);
    EXPECT_EQ(test::readFile(store + "/a.ttf"), alpha);
    EXPECT_EQ(test::readFile(extracted), beta);

    pipeline::moveToNewFile(extracted, store + "/b.ttf", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(test::readFile(store + "/b.ttf"), beta);
    EXPECT_FALSE(test::pathExists(extracted));
}

namespace {

// The helper library's answer, after which the installing process dies as in a crash: its
// fonts are extracted but not yet in the store.
const char* listThenCrash(const char* folder) {
    test::LumcoreLibrary::get().meijuziti(folder);
    _exit(9);
}

}  // namespace

// An installation that dies half-way leaves its fonts in a hidden staging folder of the
// store: no store file, no inventory row and no restored font at the next logon stands for
// one of them, and the next installation deletes the leftover.
TEST(InstallFontArchive, ACrashHalfWayLeavesNoFontVisibleAndTheNextInstallationCleansUp) {
    PipelineHarness harness;
    const FontStore store{harness.programFolder()};
    const std::string storeFolder = harness.programFolder() + "lianshiziti";
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");
    const pid_t child = fork();
    if (child == 0) {
        pipeline::installFontArchive(store, listThenCrash, archive);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;
    const Names left = PipelineHarness::entries(storeFolder);
    ASSERT_EQ(left.size(), 1u);
    const std::string leftover = joinPath(storeFolder, *left.begin());
    EXPECT_EQ(left.begin()->rfind(".zandrel-staging-", 0), 0u) << *left.begin();
    EXPECT_EQ(PipelineHarness::filesBelow(leftover), (Names{"a.ttf", "readme.txt", "sub/b.ttf"}));

    // What the inventory and the recovery at logon would take from the store.
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());
    ASSERT_TRUE(processing.startFontInventory("ztgj"));
    processing.waitForWorkers();
    EXPECT_TRUE(harness.events().empty());
    const std::vector<std::string> restorable = recovery::listStoreFiles(storeFolder);
    EXPECT_TRUE(restorable.empty());
    const auto& dirs = harness.xdg().dirs();
    platform::SessionFontTable table({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
    recovery::restoreFonts(restorable, table);
    EXPECT_EQ(harness.activatedFiles(), Names{});

    EXPECT_EQ(pipeline::installFontArchive(store, harness.context().meijuziti, archive),
              pipeline::Installation::Done);
    harness.waitForActivation();
    EXPECT_EQ(PipelineHarness::entries(storeFolder), (Names{"a.ttf", "b.ttf"}));
    EXPECT_EQ(harness.activatedFiles(),
              (Names{harness.storePath("a.ttf"), harness.storePath("b.ttf")}));
}

// A staging folder that an installation still holds is not taken for a leftover.
TEST(InstallFontArchive, LeavesTheStagingFolderOfARunningInstallation) {
    PipelineHarness harness;
    const std::string storeFolder = harness.programFolder() + "lianshiziti";
    std::error_code ec;
    const pipeline::StagingFolder running(storeFolder, ec);
    ASSERT_FALSE(ec) << ec.message();
    test::writeFile(joinPath(running.path(), "half.ttf"), "half");
    const std::string archive = harness.copyToWork("archives/fonts.zip", "fonts.zip");

    EXPECT_EQ(pipeline::installFontArchive({harness.programFolder()}, harness.context().meijuziti,
                                           archive),
              pipeline::Installation::Done);
    harness.waitForActivation();
    EXPECT_EQ(test::readFile(joinPath(running.path(), "half.ttf")), "half");
    EXPECT_EQ(PipelineHarness::entries(storeFolder),
              (Names{"a.ttf", "b.ttf", running.path().substr(storeFolder.size() + 1)}));
}

// An archive that fails after some of its fonts were written: no font reaches the store, no
// staging folder stays, the archive waits for the next request.
TEST_F(ManyEntries, AFailureMidArchiveLeavesNothingInTheStore) {
    std::string bytes = test::readFile(archive);
    const size_t middle = bytes.find("PK\x03\x04", bytes.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    for (size_t at = middle + 64; at < middle + 4000; at += 97) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    test::writeFile(archive, bytes);

    EXPECT_EQ(pipeline::installFontArchive({harness.programFolder()}, harness.context().meijuziti,
                                           archive),
              pipeline::Installation::NotExtracted);
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"), Names{});
    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "donwtmp"), Names{"many.zip"});
}

// An elevated installation (root) working in a user's program folder hands what it stores
// to the folder's owner, so the user's own program can go on managing it.
TEST(MoveToNewFile, AsRootOverAUsersFolderTheFileBelongsToTheFoldersOwner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    PipelineHarness harness;
    const std::string store = harness.programFolder() + "lianshiziti";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(store.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string extracted = harness.workPath("a.ttf");
    std::filesystem::copy_file(test::testData("alpha.ttf"), extracted);
    ASSERT_TRUE(pipeline::flushToDisk({extracted}));
    std::error_code ec;
    pipeline::moveToNewFile(extracted, store + "/a.ttf", ec);
    ASSERT_FALSE(ec) << ec.message();
    struct stat info {};
    ASSERT_EQ(lstat((store + "/a.ttf").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
}
