#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zandrel::catalogue {

// What previews may download without the user asking: each package up to a bound, and all
// of them together up to a bound in any hour, counted in the packages' bytes. Browsing the
// catalogue then costs a user's line what an hour of ordinary web pages costs, not the
// hundreds of MB that every card's package would add up to.
class PreviewBudget {
public:
    struct Limits {
        std::uint64_t packageBytes = 0;
        std::uint64_t hourBytes = 0;
    };
    using Clock = std::chrono::steady_clock;

    explicit PreviewBudget(Limits limits) : limits_(limits) {}

    const Limits& limits() const { return limits_; }
    // Counts bytes as fetched now when they fit both bounds; false (nothing counted) when not.
    bool take(std::uint64_t bytes, Clock::time_point now = Clock::now());
    // Counts bytes the user asked for, whatever the bounds say.
    void spend(std::uint64_t bytes, Clock::time_point now = Clock::now());
    // Takes back bytes counted for a fetch that failed (nothing of it is kept).
    void giveBack(std::uint64_t bytes);

private:
    struct Spent {
        Clock::time_point at;
        std::uint64_t bytes;
    };
    std::uint64_t spentSince(Clock::time_point start);

    Limits limits_;
    std::mutex lock_;
    std::deque<Spent> spent_;  // oldest first
};

// A package a preview fetches unasked is at most this: on a 20 Mbit/s line it comes in
// under a second, so its card still shows a real preview within the second, and it holds
// 496 of the 617 packages of Debian's font section (median 222 KB).
inline constexpr std::uint64_t kPreviewPackageBytes = 2 * 1024 * 1024;
// All that previews fetch unasked in an hour: some 26 s of that line, or about 290 packages
// of the median size, several hundred cards of browsing.
inline constexpr std::uint64_t kPreviewHourBytes = 64 * 1024 * 1024;

}  // namespace zandrel::catalogue
