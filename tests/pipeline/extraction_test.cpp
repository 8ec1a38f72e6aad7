// Installing archives of the work folder: real archives, hostile ones included, the real
// helper library and lumload.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/pipeline/font_processing.h"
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
    const std::string archive = harness.workPath(c.savedAs);
    std::filesystem::copy_file(test::testData(c.fixture), archive);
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
        // A ZIP archive whose extension is spelled .Zip is opened as RAR and fails.
        ArchiveCase{
            "MixedCaseZip", "pipeline-archives/Fonts.Zip", "Fonts.Zip", false, {}, "Fonts", {}},
        ArchiveCase{
            "NotAZip", "archives/not-a-zip.zip", "not-a-zip.zip", false, {}, "not-a-zip", {}},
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
                    {}},
        // Encrypted data fails on reading; no partial file stays.
        ArchiveCase{"EncryptedRar4",
                    "pipeline-archives/rar/test_read_format_rar4_encrypted.rar",
                    "encrypted4.rar",
                    false,
                    {},
                    "encrypted4",
                    {"a.txt"}},
        ArchiveCase{"EncryptedRar5",
                    "pipeline-archives/rar/test_read_format_rar5_encrypted.rar",
                    "encrypted5.rar",
                    false,
                    {},
                    "encrypted5",
                    {"a.txt"}},
        ArchiveCase{"EncryptedHeaders",
                    "pipeline-archives/rar/test_read_format_rar_encryption_header.rar",
                    "headers.rar",
                    false,
                    {},
                    "headers",
                    {}}),
    [](const testing::TestParamInfo<ArchiveCase>& param) { return std::string(param.param.name); });

// Names that leave no folder of the archive's own are refused before anything is written.
TEST(ExtractArchive, RefusesNamesWithoutAFolderOfTheirOwn) {
    for (const char* name : {".zip", "..zip", "fonts", "fonts.z ip"}) {
        PipelineHarness harness;
        const std::string archive = harness.workPath(name);
        std::filesystem::copy_file(test::testData("archives/fonts.zip"), archive);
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

TEST(ExtractArchive, AnswersTheFolderWithTheArchivesPaths) {
    PipelineHarness harness;
    const std::string archive = harness.workPath("fonts.zip");
    std::filesystem::copy_file(test::testData("archives/fonts.zip"), archive);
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
    const std::string archive = harness.workPath("fonts.zip");
    std::filesystem::copy_file(test::testData("archives/fonts.zip"), archive);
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
    const std::string archive = harness.workPath("fonts.zip");
    std::filesystem::copy_file(test::testData("archives/fonts.zip"), archive);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    processing.InstallFontArchive(archive);
    harness.waitForActivation();

    EXPECT_EQ(PipelineHarness::entries(harness.programFolder() + "lianshiziti"),
              (Names{"a.ttf", "b.ttf"}));
    EXPECT_EQ(harness.activatedFiles().size(), 2u);
}
