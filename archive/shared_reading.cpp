/*
 * Splits the reading of one archive among threads and folds their positions into one percentage.
 * Helpers leave their positions in atomics; reader 0, on the calling thread, takes the minimum and
 * alone calls the progress function.
 */
#include "archive/shared_reading.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace zandrel::archive {

bool Readers::isMine(std::string_view storedName, unsigned index) const {
    return count == 1 || std::hash<std::string_view>()(storedName) % count == index;
}

void ReaderProgress::passed(std::int64_t position) {
    if (!wanted()) {
        return;
    }
    if (index_ > 0) {
        readers_.positions[index_ - 1] = position;
        return;
    }
    for (const auto& helper : readers_.positions) {
        position = std::min<std::int64_t>(position, helper);
    }
    // With 200 bytes, reader 0 at 50 and a helper at 30, this gives 15.
    const int percent =
        static_cast<int>(std::min<std::int64_t>(position * 100 / archiveSize_, 100));
    if (percent > lastPercent_) {
        lastPercent_ = percent;
        progress_(percent);
    }
}

bool readWithReaders(unsigned count, const std::function<bool(Readers&, unsigned)>& read) {
    Readers readers;
    readers.count = count;
    // count must be at least 1, or the subtraction wraps around.
    readers.positions = std::vector<std::atomic<std::int64_t>>(readers.count - 1);
    std::vector<std::jthread> helpers;
    // Bytes rather than vector<bool>, whose packed bits threads could not write independently.
    std::vector<char> helperResults(readers.count - 1, 0);
    const auto readShare = [&](unsigned index) {
        const bool done = read(readers, index);
        if (!done) {
            readers.failed = true;
        }
        return done;
    };
    try {
        for (unsigned index = 1; index < readers.count; ++index) {
            helpers.emplace_back([&, index] { helperResults[index - 1] = readShare(index); });
        }
    } catch (const std::system_error&) {
        // A share would have no reader: the started ones stop, and one reader does it all.
        readers.failed = true;
        // Joins the helpers before the new run, so none still writes; with a count of 1 no thread
        // is started, so this cannot recur.
        helpers.clear();
        return readWithReaders(1, read);
    }
    const bool first = readShare(0);
    helpers.clear();  // joins
    return first && std::all_of(helperResults.begin(), helperResults.end(),
                                [](char done) { return done != 0; });
}

}  // namespace zandrel::archive
