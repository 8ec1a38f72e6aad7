// How often one installation lists the store folder, counted at opendir: a listing per font
// made installing N fonts into a big store take N times the store. A program of its own,
// as its opendir stands in for the C library's for everything in the process.

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/pipeline/font_installation.h"
#include "common/path_join.h"
#include "tests/pipeline/pipeline_harness.h"

using namespace zandrel;
using test::PipelineHarness;

namespace {

std::mutex g_lock;
std::string g_counted;  // the folder whose listings are counted
int g_listings = 0;

}  // namespace

extern "C" DIR* opendir(const char* name) {
    static const auto real = reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"));
    {
        const std::lock_guard guard(g_lock);
        if (name != nullptr && !g_counted.empty() &&
            std::filesystem::path(name).lexically_normal() ==
                std::filesystem::path(g_counted).lexically_normal()) {
            ++g_listings;
        }
    }
    return real(name);
}

// 40 fonts into a store of 200: the store is listed a fixed number of times, not per font.
TEST(Installation, ListsTheStoreOnceNotOncePerFont) {
    PipelineHarness harness;
    const std::string store = harness.programFolder() + "lianshiziti";
    const std::string fonts = harness.xdg().makeFolder("fonts");
    for (int i = 0; i < 200; ++i) {
        test::writeFile(joinPath(store, "stored" + std::to_string(i) + ".ttf"), "stored");
    }
    for (int i = 0; i < 40; ++i) {
        std::filesystem::copy_file(test::testData("alpha.ttf"),
                                   joinPath(fonts, "font" + std::to_string(i) + ".ttf"));
    }
    const std::string archive = harness.workPath("forty.zip");
    ASSERT_EQ(
        test::runProgram({"bsdtar", "--format", "zip", "-cf", archive, "-C", fonts, "."}).status,
        0);
    {
        const std::lock_guard guard(g_lock);
        g_counted = store;
    }

    EXPECT_EQ(pipeline::installFontArchive({harness.programFolder()}, harness.context().meijuziti,
                                           archive),
              pipeline::Installation::Done);
    harness.waitForActivation();

    const std::lock_guard guard(g_lock);
    g_counted.clear();
    EXPECT_EQ(PipelineHarness::entries(store).size(), 240u);
    EXPECT_GE(g_listings, 1) << "the counting sees the store's listings";
    EXPECT_LE(g_listings, 2);
}
