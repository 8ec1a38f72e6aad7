// What previews may fetch unasked: each package within its bound, all of them within the
// bound of any hour, the hour rolling on; what the user asked for counts, unbounded.

#include "catalogue/preview_budget.h"

#include <gtest/gtest.h>

using namespace zandrel::catalogue;
using namespace std::chrono_literals;

TEST(PreviewBudget, BoundsEachPackageAndEveryHour) {
    PreviewBudget budget({.packageBytes = 100, .hourBytes = 250});
    const PreviewBudget::Clock::time_point start{};
    EXPECT_FALSE(budget.take(101, start));  // one package too large
    EXPECT_TRUE(budget.take(100, start));
    EXPECT_TRUE(budget.take(100, start + 10min));
    EXPECT_FALSE(budget.take(100, start + 20min));  // 300 in the hour
    EXPECT_TRUE(budget.take(50, start + 20min));
    EXPECT_FALSE(budget.take(1, start + 59min));
    // An hour after the first, its bytes are free again; not those of later ones.
    EXPECT_TRUE(budget.take(100, start + 61min));
    EXPECT_FALSE(budget.take(1, start + 62min));
}

TEST(PreviewBudget, AskedBytesCountUnboundedAndFailedFetchesAreGivenBack) {
    PreviewBudget budget({.packageBytes = 100, .hourBytes = 150});
    const PreviewBudget::Clock::time_point start{};
    budget.spend(500, start);  // the user asked for a large one
    EXPECT_FALSE(budget.take(10, start + 1min));
    EXPECT_TRUE(budget.take(100, start + 61min));
    budget.giveBack(100);  // its fetch failed: nothing was kept
    EXPECT_TRUE(budget.take(100, start + 62min));
    EXPECT_TRUE(budget.take(50, start + 62min));
    EXPECT_FALSE(budget.take(1, start + 62min));
}
