#include "app/pipeline/archive_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace zandrel::pipeline {
namespace {

constexpr const char* kRequestHeaders[] = {
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/87.0.4280.141 Safari/537.36",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
    "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9",
    "Accept-Language: zh-CN,zh;q=0.9",
};

// libcurl's own 16 KiB means a receive and a write per 16 KiB; this many bytes per
// receive keep a fast transfer from being bound by system calls.
constexpr long kReceiveBufferBytes = 512 * 1024;

constexpr long kHttpOk = 200;
constexpr long kHttpPartial = 206;
constexpr long kHttpRangeNotSatisfiable = 416;

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderListPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// "bytes first-last/complete", "bytes */complete"; -1 where a number is absent.
struct ContentRange {
    long long first = -1;
    long long complete = -1;
};

std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trimmed(value);
    constexpr std::string_view kUnit = "bytes ";
    const size_t slash = value.find('/');
    if (value.substr(0, kUnit.size()) != kUnit || slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view span = value.substr(kUnit.size(), slash - kUnit.size());
    const std::string_view complete = value.substr(slash + 1);
    ContentRange range;
    if (complete != "*") {
        const auto length = number(complete);
        if (!length) {
            return std::nullopt;
        }
        range.complete = *length;
    }
    if (span != "*") {
        const auto first = number(span.substr(0, span.find('-')));
        if (!first) {
            return std::nullopt;
        }
        range.first = *first;
    }
    return range;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

class Transfer {
public:
    Transfer(const std::string& target, off_t resumeFrom, const DownloadSettings& settings,
             const std::atomic<bool>& stop)
        : target_(target), resumeFrom_(resumeFrom), settings_(settings), stop_(stop) {}
    ~Transfer() { closeTarget(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    DownloadResult run(const std::string& url) {
        const CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
        HeaderListPtr headers(nullptr, curl_slist_free_all);
        for (const char* header : kRequestHeaders) {
            // The list keeps its head; a null answer leaves it as it was.
            curl_slist* list = curl_slist_append(headers.get(), header);
            if (list == nullptr) {
                return DownloadResult::Failed;
            }
            if (!headers) {
                headers.reset(list);
            }
        }
        if (!curl) {
            return DownloadResult::Failed;
        }
        curl_ = curl.get();
        const std::string range = std::to_string(resumeFrom_) + "-";
        const long stallSeconds = static_cast<long>(settings_.stallLimit.count());
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // The address comes from a web page: nothing but web transfers.
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, stallSeconds);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, stallSeconds);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        if (resumeFrom_ > 0) {
            curl_easy_setopt(curl_, CURLOPT_RANGE, range.c_str());
        }
        const CURLcode code = curl_easy_perform(curl_);
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        const bool closed = closeTarget();
        if (accepted_ && code == CURLE_OK && closed) {
            return DownloadResult::Complete;
        }
        if (status == kHttpRangeNotSatisfiable && resumeFrom_ > 0) {
            // The file reaches the end of the archive: done when it is exactly as long,
            // otherwise it is no part of this archive.
            if (range_ && range_->first < 0 && range_->complete == resumeFrom_) {
                return DownloadResult::Complete;
            }
            unlink(target_.c_str());
        }
        return DownloadResult::Failed;
    }

private:
    // At the end of the response's headers: a body is taken only from a success status,
    // and from a partial answer only when it continues the file where it ends.
    bool acceptBody() {
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        int flags = 0;
        if (status == kHttpOk) {
            flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        } else if (status == kHttpPartial && resumeFrom_ > 0 && range_ &&
                   range_->first == resumeFrom_) {
            flags = O_WRONLY | O_APPEND | O_CLOEXEC;
        } else {
            return false;
        }
        fd_ = open(target_.c_str(), flags, 0644);
        accepted_ = fd_ >= 0;
        return accepted_;
    }

    bool closeTarget() {
        if (fd_ < 0) {
            return true;
        }
        const bool closed = close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(buffer, size * count);
        if (startsWithNoCase(line, "http/")) {
            transfer.range_.reset();
            transfer.headersDone_ = false;
        } else if (startsWithNoCase(line, "content-range:")) {
            transfer.range_ = parseContentRange(line.substr(14));
        } else if (trimmed(line).empty() && !transfer.headersDone_) {
            long status = 0;
            curl_easy_getinfo(transfer.curl_, CURLINFO_RESPONSE_CODE, &status);
            if (status >= kHttpOk) {  // not an interim answer
                transfer.headersDone_ = true;
                if (!transfer.acceptBody()) {
                    return 0;
                }
            }
        }
        return size * count;
    }

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        size_t left = size * count;
        while (left > 0) {
            const ssize_t written = write(transfer.fd_, data, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return 0;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        return size * count;
    }

    static int onProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto& transfer = *static_cast<Transfer*>(self);
        if (transfer.stop_) {
            return 1;
        }
        if (transfer.accepted_ && total > 0) {
            const double share = static_cast<double>(now) / static_cast<double>(total) * 100.0;
            const int percent = share >= 100.0 ? 100 : share <= 0.0 ? 0 : static_cast<int>(share);
            if (percent != transfer.shownPercent_) {
                transfer.shownPercent_ = percent;
                transfer.settings_.progress(percent);
            }
        }
        return 0;
    }

    const std::string& target_;
    const off_t resumeFrom_;
    const DownloadSettings& settings_;
    const std::atomic<bool>& stop_;
    CURL* curl_ = nullptr;
    std::optional<ContentRange> range_;
    bool headersDone_ = false;
    bool accepted_ = false;
    int fd_ = -1;
    int shownPercent_ = -1;
};

}  // namespace

DownloadResult downloadArchive(const std::string& url, const std::string& target,
                               const DownloadSettings& settings, const std::atomic<bool>& stop) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    struct stat info {};
    const off_t resumeFrom =
        stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    return Transfer(target, resumeFrom, settings, stop).run(url);
}

}  // namespace zandrel::pipeline
