// libcurl and libarchive come with their first use, not with the program's start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/pipeline/archive_address.h"
#include "archive/archive_extraction.h"
#include "tests/support/mapped_library.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::pipeline {
namespace {

using test::isMapped;

TEST(LibraryLoading, CurlWaitsForTheFirstArchiveAddress) {
    EXPECT_FALSE(isMapped("libcurl"));
    EXPECT_EQ(completeArchiveAddress("http://127.0.0.1:8080/ziti/", "/down/a b.zip"),
              "http://127.0.0.1:8080/down/a%20b.zip");
    EXPECT_TRUE(isMapped("libcurl"));
}

// A plain ZIP archive needs no libarchive at all; one with a link in it is left to libarchive.
TEST(LibraryLoading, ArchiveWaitsForTheFirstExtractionThatNeedsIt) {
    const test::TempXdg xdg;
    const std::string plain = xdg.makeFolder("out") + "/fonts";
    const std::string linked = xdg.root() + "/out/linked";
    EXPECT_FALSE(isMapped("libarchive"));
    EXPECT_TRUE(archive::extractInto(ZANDREL_TEST_DATA_DIR "/archives/fonts.zip", plain, {}));
    EXPECT_FALSE(isMapped("libarchive"));
    EXPECT_FALSE(std::filesystem::is_empty(plain));
    EXPECT_TRUE(archive::extractInto(ZANDREL_TEST_DATA_DIR "/archives/symlink.zip", linked, {}));
    EXPECT_TRUE(isMapped("libarchive"));
    EXPECT_TRUE(std::filesystem::exists(linked + "/font.ttf"));
}

}  // namespace
}  // namespace zandrel::pipeline
