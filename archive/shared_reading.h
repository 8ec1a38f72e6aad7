#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Several readers of one archive at once, each taking the entries of its share of the names;
// shared by both ways of reading.
namespace zandrel::archive {

// What the readers of one archive share: a failure of one ends the others at their next
// entry.
struct Readers {
    unsigned count = 1;
    std::atomic<bool> failed{false};
    // How far the helper readers have read; the first reader reports the least of all.
    std::vector<std::atomic<std::int64_t>> positions;
    // For readers that claim units of work in turn rather than take a share: the next one.
    // It belongs to one run of the readers, so a run again with one reader starts over.
    std::atomic<size_t> nextUnit{0};

    // Entries of one stored name fall to one reader, so they are written in their order.
    bool isMine(std::string_view storedName, unsigned index) const;
};

// The progress of one reader: the first one (on the caller's thread) reports the share of
// the archive that every reader has passed, each time it grows.
class ReaderProgress {
public:
    ReaderProgress(Readers& readers, unsigned index, std::int64_t archiveSize,
                   const std::function<void(int)>& progress)
        : readers_(readers), index_(index), archiveSize_(archiveSize), progress_(progress) {}

    bool wanted() const { return progress_ && archiveSize_ > 0; }
    void passed(std::int64_t position);

private:
    Readers& readers_;
    const unsigned index_;
    const std::int64_t archiveSize_;
    const std::function<void(int)>& progress_;
    int lastPercent_ = 0;
};

// Runs read(readers, index) for index 0 (on the caller's thread) to count - 1 (each on a
// thread of its own); true when every one did. When a thread cannot be started, the started
// ones stop and one reader does it all.
bool readWithReaders(unsigned count, const std::function<bool(Readers&, unsigned)>& read);

}  // namespace zandrel::archive
