#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    using Serve = std::function<void(const DownloadRecord& record, const std::atomic<bool>& stop)>;

    explicit DownloadQueue(Serve serve);
    ~DownloadQueue();  // stops and waits
    DownloadQueue(const DownloadQueue&) = delete;
    DownloadQueue& operator=(const DownloadQueue&) = delete;

    // Appends a record and starts a batch thread when none is serving.
    void add(DownloadRecord record);
    // The running record ends at its next progress tick and the batch with it; later
    // requests are dropped.
    void requestStop();
    // Returns when the batch thread has ended.
    void wait();

private:
    void serveBatch();

    Serve serve_;
    std::mutex lock_;
    std::vector<DownloadRecord> records_;
    size_t cursor_ = 0;
    bool busy_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace zandrel::pipeline
