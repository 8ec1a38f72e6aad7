// The page's word that a download is coming loads libcurl off the main thread, before the
// download itself: its own process, so that nothing else has loaded libcurl yet.

#include <gtest/gtest.h>

#include "app/pipeline/font_processing.h"
#include "tests/pipeline/pipeline_harness.h"
#include "tests/support/mapped_library.h"

namespace zandrel::pipeline {
namespace {

TEST(DownloadHint, LoadsCurlOnceWithoutADownload) {
    test::PipelineHarness harness;
    rg_KXZiTiChuLiLei pipeline(harness.context());
    EXPECT_FALSE(test::isMapped("libcurl"));
    pipeline.expectDownload();
    pipeline.expectDownload();  // a second click while the first load runs
    pipeline.waitForWorkers();
    EXPECT_TRUE(test::isMapped("libcurl"));
    EXPECT_EQ(harness.showCount(), 0);  // nothing was queued
}

}  // namespace
}  // namespace zandrel::pipeline
