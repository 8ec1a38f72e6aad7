#include "app/pipeline/download_queue.h"

#include <utility>

namespace zandrel::pipeline {

DownloadQueue::DownloadQueue(Serve serve) : serve_(std::move(serve)) {}

void DownloadQueue::add(DownloadRecord record) {
    const std::lock_guard guard(lock_);
    if (thread_.stopRequested()) {
        return;
    }
    records_.push_back(std::move(record));
    if (busy_) {
        return;  // the running batch serves it in turn
    }
    // The last batch's thread cleared the busy flag as its final step under the lock.
    busy_ = true;
    if (!thread_.start([this](std::stop_token stop) { serveBatch(stop); })) {
        records_.clear();
        busy_ = false;
    }
}

void DownloadQueue::serveBatch(std::stop_token stop) {
    for (;;) {
        DownloadRecord record;
        {
            const std::lock_guard guard(lock_);
            record = records_[cursor_];
        }
        serve_(record, stop);
        const std::lock_guard guard(lock_);
        if (stop.stop_requested() || cursor_ + 1 >= records_.size()) {
            records_.clear();
            cursor_ = 0;
            busy_ = false;
            return;
        }
        ++cursor_;
    }
}

}  // namespace zandrel::pipeline
