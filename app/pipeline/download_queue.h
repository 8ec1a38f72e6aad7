#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/pipeline/stoppable_thread.h"

namespace zandrel::pipeline {

struct DownloadRecord {
    std::string url;         // complete, as fetched
    std::string fileName;    // taken from the page's address
    std::string targetPath;  // work folder + file name
};

// Archives requested for download, served in the order of arrival by one thread per
// batch: from an idle queue until it is empty again. One lock guards records, cursor and
// busy flag; it is never held while a record is served.
class DownloadQueue {
public:
    using Serve = std::function<void(const DownloadRecord& record, std::stop_token stop)>;

    explicit DownloadQueue(Serve serve);

    // Appends a record and starts a batch thread when none is serving.
    void add(DownloadRecord record);
    // The running record ends at its next progress tick and the batch with it; later
    // requests are dropped.
    void requestStop() { thread_.requestStop(); }
    // Returns when the batch thread has ended.
    void wait() { thread_.wait(lock_); }

private:
    void serveBatch(std::stop_token stop);

    Serve serve_;
    std::mutex lock_;
    std::vector<DownloadRecord> records_;
    size_t cursor_ = 0;
    bool busy_ = false;
    StoppableThread thread_;  // last: stops and joins before the rest goes
};

}  // namespace zandrel::pipeline
