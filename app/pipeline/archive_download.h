#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace zandrel::pipeline {

struct DownloadSettings {
    std::chrono::seconds stallLimit{60};
    std::function<void(int percent)> progress;  // on changes, where the size is known
};

enum class DownloadResult {
    Complete,  // the target file holds the whole archive
    Failed,    // whatever the target holds is the start of the archive, or it is gone
};

// Fetches an archive into the target file over HTTP(S), resuming a partial file from its
// size. Only a successful transfer completes: an error status, a broken-off body, a stall
// or a stop request fails, and an error body is never written. A server that answers the
// range with the whole file gets it written from the start.
DownloadResult downloadArchive(const std::string& url, const std::string& target,
                               const DownloadSettings& settings, const std::atomic<bool>& stop);

}  // namespace zandrel::pipeline
