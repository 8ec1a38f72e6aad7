#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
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

// Fetches an archive into the target file over HTTP(S). Only a successful transfer
// completes: an error status, a broken-off body, a stall or a stop request fails, and an
// error body is never written. A body that comes as a page (text, HTML) or does not start
// like an archive of a format extraction reads, whatever its name, is not kept. A partial file is
// resumed from its size only against the same remote file: the validator the server gave (a strong
// ETag or Last-Modified) is kept beside it and sent as If-Range; a partial file without one starts
// over. A server that answers the range with the whole file gets it written from the start.
DownloadResult downloadArchive(const std::string& url, const std::string& target,
                               const DownloadSettings& settings, std::stop_token stop);

// Where the validator of a partial download is kept: beside it, in the work folder.
std::string resumeValidatorPath(const std::string& target);

// Removes a download and its validator, so that the next request for its name starts over.
void discardDownload(const std::string& target);

}  // namespace zandrel::pipeline
