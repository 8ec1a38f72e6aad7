// libcurl and libarchive come with their first use, not with the program's start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/pipeline/archive_address.h"
#include "archive/archive_extraction.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::pipeline {
namespace {

// The kernel lists the path of each file mapped into this process, so a loaded shared library
// shows up there. The slash ties the match to the start of a file name.
bool mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/" + library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(LibraryLoading, CurlWaitsForTheFirstArchiveAddress) {
    // Holds only if nothing earlier in this process has used libcurl.
    EXPECT_FALSE(mapped("libcurl"));
    // The absolute path replaces "/ziti/", and the space becomes %20.
    EXPECT_EQ(completeArchiveAddress("http://127.0.0.1:8080/ziti/", "/down/a b.zip"),
              "http://127.0.0.1:8080/down/a%20b.zip");
    EXPECT_TRUE(mapped("libcurl"));
}

TEST(LibraryLoading, ArchiveWaitsForTheFirstExtraction) {
    const test::TempXdg xdg;
    // Only "out" exists beforehand; the "fonts" folder is left to the extraction.
    const std::string destination = xdg.makeFolder("out") + "/fonts";
    EXPECT_FALSE(mapped("libarchive"));
    EXPECT_TRUE(archive::extractInto(ZANDREL_TEST_DATA_DIR "/archives/fonts.zip", destination, {}));
    EXPECT_TRUE(mapped("libarchive"));
    EXPECT_FALSE(std::filesystem::is_empty(destination));
}

}  // namespace
}  // namespace zandrel::pipeline
