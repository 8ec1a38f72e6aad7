/*
 * Keeps a dated list of byte counts under one mutex: take sums the last hour's before it adds
 * another, spend adds without asking, and giveBack removes one.
 */
#include "catalogue/preview_budget.h"

#include <algorithm>

namespace zandrel::catalogue {

// The caller holds lock_. Dropping from the front relies on oldest first; an entry exactly at
// start is dropped too.
std::uint64_t PreviewBudget::spentSince(Clock::time_point start) {
    while (!spent_.empty() && spent_.front().at <= start) {
        spent_.pop_front();
    }
    std::uint64_t total = 0;
    for (const Spent& spent : spent_) {
        total += spent.bytes;
    }
    return total;
}

bool PreviewBudget::take(std::uint64_t bytes, Clock::time_point now) {
    std::lock_guard guard(lock_);
    if (bytes > limits_.packageBytes ||
        spentSince(now - std::chrono::hours(1)) + bytes > limits_.hourBytes) {
        return false;
    }
    spent_.push_back({now, bytes});
    return true;
}

void PreviewBudget::spend(std::uint64_t bytes, Clock::time_point now) {
    std::lock_guard guard(lock_);
    spent_.push_back({now, bytes});
}

void PreviewBudget::giveBack(std::uint64_t bytes) {
    if (bytes == 0) {
        return;
    }
    std::lock_guard guard(lock_);
    const auto found = std::find_if(spent_.rbegin(), spent_.rend(),
                                    [bytes](const Spent& spent) { return spent.bytes == bytes; });
    if (found != spent_.rend()) {
        // A reverse iterator's base() lies one element further on, so next(found).base() is the
        // found entry itself.
        spent_.erase(std::next(found).base());
    }
}

}  // namespace zandrel::catalogue
