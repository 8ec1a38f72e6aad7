// The font-management page's inventory and deletion, over a "system fonts" folder and a
// store of real font files, with face names from the real helper library.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/pipeline/font_processing.h"
#include "common/folder_walk.h"
#include "platform/session_fonts.h"
#include "tests/pipeline/pipeline_harness.h"

using namespace zandrel;
using test::EventRecord;
using test::PipelineHarness;

namespace {

using Listing = std::set<std::pair<std::string, std::string>>;  // face name, path

// In the listings below a row counts as Chinese by its face name. This font is in the system
// folder only, while the EOT with a Chinese name is in the store only, so "zh" has rows to find on
// both sides.
constexpr const char* kCjkName = "赞德测试黑";
// The tests expect this name under "zh" and not under "en", although it has no Chinese character
// in it. The mixed case of "yaHEI" means that an exact comparison with the usual spelling would
// miss it.
constexpr const char* kYaHeiName = "Zandrel Test yaHEI Sans";
constexpr const char* kEotName = "赞德测试EOT";

// The parent folder is made first because copy_file does not create one. Both calls throw on
// failure, and copy_file also throws when the target exists, so a broken setup ends the test
// instead of giving a wrong listing.
void copy(const std::string& data, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(test::testData(data), to);
}

// Holds an inventory run at its first row until resumed or stopped.
class PausedListing {
public:
    explicit PausedListing(PipelineHarness& harness) {
        harness.onEvent([this](const EventRecord& call) {
            if (first_.exchange(false)) {
                listing_.set_value();
                while (resumed_.wait_for(std::chrono::milliseconds(5)) !=
                           std::future_status::ready &&
                       !call.stop.stop_requested()) {
                }
            }
        });
    }
    void waitUntilListing() { listing_.get_future().wait(); }
    void resume() { resume_.set_value(); }

private:
    std::promise<void> listing_;
    std::promise<void> resume_;
    // Initialised from resume_, so it must stay declared after it: members are built in
    // declaration order.
    std::shared_future<void> resumed_ = resume_.get_future().share();
    std::atomic<bool> first_{true};
};

// A system fonts folder with a Chinese font, an English one in a subfolder, a YaHei font,
// a Type 1 font, a text file named as a font, and the files that are no fonts beside them
// there (a CMap, metrics, X11 index and encoding files, a picture); a store with English
// fonts (one with a quote in its name), a Chinese EOT and a text file. Only font files are
// listed.
struct Fonts {
    explicit Fonts(const PipelineHarness& harness) : system(harness.systemFonts() + "/") {
        copy("cjk.ttf", system + "cjk.ttf");
        copy("alpha.ttf", system + "truetype/alpha.ttf");
        copy("yahei.ttf", system + "yahei.ttf");
        copy("not-a-font.ttf", system + "readme.ttf");
        std::filesystem::create_directories(system + "type1");
        test::writeFile(system + "type1/zandrel.pfa",
                        "%!PS-AdobeFont-1.0: ZandrelType1 001.000\n"
                        "/FontInfo 1 dict begin /FamilyName (Zandrel Type One) def end\n"
                        "/FontName /ZandrelType1 def\ncurrentfile eexec\n");
        for (const char* notAFont :
             {"cMap/Identity-H", "type1/zandrel.afm", "X11/misc/fonts.dir", "X11/misc/fonts.alias",
              "X11/misc/fonts.scale", "X11/encodings/koi8-r.enc.gz", "X11/util/map-KOI8-R",
              "svg/logo.svg"}) {
            copy("not-a-font.ttf", system + notAFont);
        }
        copy("beta.ttf", harness.storePath("beta.ttf"));
        copy("names-us.ttf", harness.storePath("it's.ttf"));
        copy("zeta.eot", harness.storePath("zeta.eot"));
        copy("not-a-font.ttf", harness.storePath("notes.txt"));
        systemListing = {{kCjkName, system + "cjk.ttf"},
                         {"Zandrel Test Alpha", system + "truetype/alpha.ttf"},
                         {kYaHeiName, system + "yahei.ttf"},
                         {"Zandrel Type One", system + "type1/zandrel.pfa"},
                         {"", system + "readme.ttf"}};
        storeListing = {{"Zandrel Test Beta", harness.storePath("beta.ttf")},
                        {"Zandrel Names US", harness.storePath("it's.ttf")},
                        {kEotName, harness.storePath("zeta.eot")}};
    }

    std::string system;
    Listing systemListing;
    Listing storeListing;
};

Listing listingOf(const std::vector<EventRecord>& calls) {
    Listing listing;
    for (const EventRecord& call : calls) {
        EXPECT_EQ(call.event, "fontListed");
        EXPECT_EQ(call.args.size(), 2u);
        listing.insert({call.args.at(0), call.args.at(1)});
    }
    return listing;
}

// Keeps the rows whose face name is in names. An empty string in names keeps the rows of files
// that are no fonts.
Listing only(const Listing& listing, const std::set<std::string>& names) {
    Listing kept;
    for (const auto& entry : listing) {
        if (names.count(entry.first) > 0) {
            kept.insert(entry);
        }
    }
    return kept;
}

Listing joined(const Listing& first, const Listing& second) {
    Listing all = first;
    all.insert(second.begin(), second.end());
    return all;
}

}  // namespace

TEST(FontInventory, ListsEachCategory) {
    struct Case {
        std::string category;
        std::set<std::string> systemNames;
        std::set<std::string> storeNames;
    };
    const std::set<std::string> english = {"Zandrel Test Alpha", "Zandrel Test Beta",
                                           "Zandrel Names US", "Zandrel Type One", ""};
    const std::set<std::string> chinese = {kCjkName, kYaHeiName, kEotName};
    const std::set<std::string> every = {
        kCjkName,           kYaHeiName,         kEotName, "Zandrel Test Alpha", "Zandrel Test Beta",
        "Zandrel Names US", "Zandrel Type One", ""};
    const Case cases[] = {
        {"ztgj", {}, every},      {"all", every, every}, {"zh", chinese, chinese},
        {"en", english, english}, {"ZH", {}, {}},        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        PipelineHarness harness;
        const Fonts fonts(harness);
        pipeline::rg_KXZiTiChuLiLei processing(harness.context());

        EXPECT_TRUE(processing.startFontInventory(c.category));
        processing.waitForWorkers();

        const auto calls = harness.events();
        const Listing systemPart = only(fonts.systemListing, c.systemNames);
        const Listing storePart = only(fonts.storeListing, c.storeNames);
        EXPECT_EQ(listingOf(calls), joined(systemPart, storePart));
        // The system fonts folder comes first, whole.
        for (size_t i = 0; i < calls.size() && i < systemPart.size(); ++i) {
            EXPECT_EQ(calls[i].args.at(1).rfind(fonts.system, 0), 0u) << calls[i].args.at(1);
        }
        if (c.category == "all") {  // in the order of the walk, though read at once
            std::set<std::string> fontPaths;
            for (const auto& [name, path] : joined(fonts.systemListing, fonts.storeListing)) {
                fontPaths.insert(path);
            }
            std::vector<std::string> walked;
            for (const std::string& folder : {fonts.system, harness.storePath("")}) {
                for (std::string& file : filesBelow(folder)) {
                    if (fontPaths.count(file) > 0) {
                        walked.push_back(std::move(file));
                    }
                }
            }
            std::vector<std::string> listed;
            for (const EventRecord& call : calls) {
                listed.push_back(call.args.at(1));
            }
            EXPECT_EQ(listed, walked);
        }
    }
}

// The page that asks last (another tab, another page) gets its own category whole, and no
// row of the run it replaced: that run ends after the file it is at, and the row it had in
// hand is withdrawn.
TEST(FontInventory, ARequestDuringARunReplacesIt) {
    PipelineHarness harness;
    const Fonts fonts(harness);
    PausedListing paused(harness);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    EXPECT_TRUE(processing.startFontInventory("all"));
    paused.waitUntilListing();
    EXPECT_TRUE(processing.startFontInventory("zh"));
    processing.waitForWorkers();

    const auto calls = harness.events();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.front().stop.stop_requested()) << "the replaced run's row is withdrawn";
    const std::vector<EventRecord> second(calls.begin() + 1, calls.end());
    const std::set<std::string> chinese = {kCjkName, kYaHeiName, kEotName};
    EXPECT_EQ(listingOf(second),
              joined(only(fonts.systemListing, chinese), only(fonts.storeListing, chinese)));
    for (const EventRecord& call : second) {
        EXPECT_FALSE(call.stop.stop_requested()) << call.args.at(1);
    }
}

// Closing does not wait for a long listing: the run ends after the file it is at.
TEST(FontInventory, StopsBetweenFiles) {
    PipelineHarness harness;
    const Fonts fonts(harness);
    PausedListing paused(harness);
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    EXPECT_TRUE(processing.startFontInventory("all"));
    paused.waitUntilListing();
    processing.stopWorkers();
    paused.resume();
    processing.waitForWorkers();

    EXPECT_EQ(harness.events().size(), 1u);
    EXPECT_FALSE(processing.startFontInventory("all"));
}

// One deletion request and its expected outcome. The name also serves as the test's suffix and as
// the second argument that must come back in the page call.
struct DeletionCase {
    const char* name;
    std::string path;           // "{store}", "{system}" and "{program}" stand for those folders
    const char* workingFolder;  // "" for the test's own
    bool deleted;
    std::vector<std::string> gone;  // paths that must be gone afterwards
    std::vector<std::string> kept;  // paths that must still be there
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const DeletionCase& c, std::ostream* out) {
    *out << c.name;
}

class Deletion : public testing::TestWithParam<DeletionCase> {};

TEST_P(Deletion, DeletesOnlyInsideTheManagedFolders) {
    const DeletionCase& c = GetParam();
    PipelineHarness harness;
    const std::string store = harness.programFolder() + "lianshiziti";
    const std::string system = harness.systemFonts();
    const std::string program = harness.programFolder();
    const auto expand = [&](std::string text) {
        for (const auto& [marker, value] : {std::pair<std::string, std::string>{"{store}", store},
                                            {"{system}", system},
                                            {"{program}", program}}) {
            for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
                text.replace(at, marker.size(), value);
            }
        }
        return text;
    };
    copy("alpha.ttf", store + "/x.ttf");
    copy("alpha.ttf", store + "/target.ttf");
    copy("alpha.ttf", system + "/sub/s.ttf");
    copy("alpha.ttf", program + "outside.ttf");
    mkdir((store + "/sub").c_str(), 0755);
    symlink((program + "outside.ttf").c_str(), (store + "/link.ttf").c_str());
    symlink((store + "/target.ttf").c_str(), (store + "/inlink.ttf").c_str());
    symlink(program.c_str(), (store + "/outdir").c_str());
    const std::string previous = std::filesystem::current_path();
    if (c.workingFolder[0] != '\0') {
        std::filesystem::current_path(expand(c.workingFolder));
    }
    pipeline::rg_KXZiTiChuLiLei processing(harness.context());

    processing.deleteFontFile(expand(c.path), c.name);
    std::filesystem::current_path(previous);

    EXPECT_EQ(harness.events(),
              (std::vector<EventRecord>{{"fontDeleted", {c.deleted ? "1" : "0", c.name}, {}}}));
    for (const std::string& path : c.gone) {
        EXPECT_FALSE(test::pathExists(expand(path))) << path;
    }
    for (const std::string& path : c.kept) {
        EXPECT_TRUE(test::pathExists(expand(path))) << path;
    }
}

// A path is judged by where it really leads. "{store}/../outside.ttf" is the program folder's
// outside.ttf and is refused, while "{store}//sub/.././x.ttf" is the store's x.ttf and is deleted.
// For a link that stays inside, the link goes and its target remains. Relative paths count from
// the working folder.
INSTANTIATE_TEST_SUITE_P(
    Pipeline, Deletion,
    testing::Values(
        DeletionCase{"InTheStore", "{store}/x.ttf", "", true, {"{store}/x.ttf"}, {}},
        DeletionCase{
            "InTheSystemFolder", "{system}/sub/s.ttf", "", true, {"{system}/sub/s.ttf"}, {}},
        DeletionCase{"NormalisedFirst", "{store}//sub/.././x.ttf", "", true, {"{store}/x.ttf"}, {}},
        DeletionCase{
            "DotDotEscape", "{store}/../outside.ttf", "", false, {}, {"{program}outside.ttf"}},
        DeletionCase{"LinkPointingOut",
                     "{store}/link.ttf",
                     "",
                     false,
                     {},
                     {"{store}/link.ttf", "{program}outside.ttf"}},
        DeletionCase{"FolderLinkPointingOut",
                     "{store}/outdir/outside.ttf",
                     "",
                     false,
                     {},
                     {"{program}outside.ttf"}},
        DeletionCase{"LinkInside",
                     "{store}/inlink.ttf",
                     "",
                     true,
                     {"{store}/inlink.ttf"},
                     {"{store}/target.ttf"}},
        DeletionCase{"Missing", "{store}/missing.ttf", "", false, {}, {"{store}/x.ttf"}},
        DeletionCase{"AFolder", "{store}/sub", "", false, {}, {"{store}/sub"}},
        DeletionCase{"TheStoreItself", "{store}", "", false, {}, {"{store}/x.ttf"}},
        DeletionCase{
            "RelativeIntoTheStore", "lianshiziti/x.ttf", "{program}", true, {"{store}/x.ttf"}, {}},
        DeletionCase{
            "RelativeOutside", "outside.ttf", "{program}", false, {}, {"{program}outside.ttf"}}),
    [](const testing::TestParamInfo<DeletionCase>& param) {
        // GoogleTest accepts only letters, digits and underscores here, and each name must be
        // unique within the suite.
        return std::string(param.param.name);
    });

// A deleted store font leaves the session's font table with it, however many references it
// had: a fresh fc-list must not show programs a family whose file is gone. Another active
// font stays.
TEST(Deletion, AStoreFontLeavesTheSessionWithItsFile) {
    PipelineHarness harness;
    const std::string store = harness.programFolder() + "lianshiziti";
    copy("alpha.ttf", store + "/gone.ttf");
    copy("beta.ttf", store + "/kept.ttf");
    const pipeline::PipelineContext context = harness.context();
    platform::SessionFontTable table(context.sessionFonts);
    std::error_code ec;
    for (const char* name : {"gone.ttf", "gone.ttf", "kept.ttf"}) {
        ASSERT_GT(table.add(store + "/" + name, ec), 0) << name << ": " << ec.message();
    }
    table.makeVisible(ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(harness.activatedFiles(),
              (std::set<std::string>{store + "/gone.ttf", store + "/kept.ttf"}));
    pipeline::rg_KXZiTiChuLiLei processing(context);

    processing.deleteFontFile(store + "/gone.ttf", "t");

    EXPECT_EQ(harness.events(), (std::vector<EventRecord>{{"fontDeleted", {"1", "t"}, {}}}));
    EXPECT_EQ(harness.activatedFiles(), (std::set<std::string>{store + "/kept.ttf"}));
}
