// libcurl comes with the first address or download, not with the program's start.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/pipeline/archive_address.h"

namespace zandrel::pipeline {
namespace {

bool curlMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/libcurl") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(CurlLoading, WaitsForTheFirstArchiveAddress) {
    EXPECT_FALSE(curlMapped());
    EXPECT_EQ(completeArchiveAddress("http://127.0.0.1:8080/ziti/", "/down/a b.zip"),
              "http://127.0.0.1:8080/down/a%20b.zip");
    EXPECT_TRUE(curlMapped());
}

}  // namespace
}  // namespace zandrel::pipeline
