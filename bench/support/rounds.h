#pragma once

// Alternating rounds of two sides and their summary, for the benchmarks.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zandrel::bench {

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline Spread spread(const std::vector<double>& values) {
    if (values.empty()) {
        return {};
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {*low, median(values), *high};
}

// Times of both sides, one pair per round; the ratio of a round is ours / theirs.
struct Rounds {
    std::vector<double> ours;
    std::vector<double> theirs;

    double medianRatio() const {
        std::vector<double> ratios;
        for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
            ratios.push_back(ours[i] / theirs[i]);
        }
        return median(ratios);
    }
};

// Runs rounds of both sides after one untimed warm-up round of each, the side that goes
// first alternating from round to round. Each side returns its time in seconds.
inline Rounds alternate(int rounds, const std::function<double()>& ours,
                        const std::function<double()>& theirs) {
    ours();
    theirs();
    Rounds result;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            result.ours.push_back(ours());
            result.theirs.push_back(theirs());
        } else {
            result.theirs.push_back(theirs());
            result.ours.push_back(ours());
        }
    }
    return result;
}

inline void printSpread(const char* label, const std::vector<double>& seconds) {
    const Spread s = spread(seconds);
    std::printf("  %-28s min %9.1f  median %9.1f  max %9.1f ms\n", label, s.min * 1000,
                s.median * 1000, s.max * 1000);
}

}  // namespace zandrel::bench
