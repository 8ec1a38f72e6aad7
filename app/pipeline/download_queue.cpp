#include "app/pipeline/download_queue.h"

#include <system_error>
#include <utility>

namespace zandrel::pipeline {

DownloadQueue::DownloadQueue(Serve serve) : serve_(std::move(serve)) {}

DownloadQueue::~DownloadQueue() {
    requestStop();
    wait();
}

void DownloadQueue::add(DownloadRecord record) {
    const std::lock_guard guard(lock_);
    if (stop_) {
        return;
    }
    records_.push_back(std::move(record));
    if (busy_) {
        return;  // the running batch serves it in turn
    }
    // The last batch's thread cleared the busy flag as its final step under the lock.
    if (thread_.joinable()) {
        thread_.join();
    }
    busy_ = true;
    try {
        thread_ = std::thread(&DownloadQueue::serveBatch, this);
    } catch (const std::system_error&) {
        records_.clear();
        busy_ = false;
    }
}

void DownloadQueue::requestStop() {
    stop_ = true;
}

void DownloadQueue::wait() {
    std::thread running;
    {
        const std::lock_guard guard(lock_);
        running = std::move(thread_);
    }
    if (running.joinable()) {
        running.join();
    }
}

void DownloadQueue::serveBatch() {
    for (;;) {
        DownloadRecord record;
        {
            const std::lock_guard guard(lock_);
            record = records_[cursor_];
        }
        serve_(record, stop_);
        const std::lock_guard guard(lock_);
        if (stop_ || cursor_ + 1 >= records_.size()) {
            records_.clear();
            cursor_ = 0;
            busy_ = false;
            return;
        }
        ++cursor_;
    }
}

}  // namespace zandrel::pipeline
