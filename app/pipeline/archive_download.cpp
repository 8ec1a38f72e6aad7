#include "app/pipeline/archive_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pipeline/archive_extraction.h"
#include "app/pipeline/curl_library.h"
#include "archive/archive_format.h"
#include "common/ascii_case.h"
#include "common/files.h"
#include "common/text_pieces.h"
#include "platform/folder_owner.h"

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

// The whole text has to be one number: "12x", an empty text and a value too large for long long
// give no result.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// What surrounds a header's value: blanks, and the line's end.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

std::optional<ContentRange> parseContentRange(std::string_view value) {
    value = trimmed(value, kHeaderBlanks);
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

// A media type that an archive never comes as: error and login pages.
bool isPageType(std::string_view type) {
    return startsWithIgnoringAsciiCase(type, "text/") ||
           startsWithIgnoringAsciiCase(type, "application/xhtml") ||
           startsWithIgnoringAsciiCase(type, "application/json");
}

std::string readHead(const std::string& path) {
    std::string head(archive::kFormatHeadSize, '\0');
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    head.resize(fd.valid() ? files::readUpTo(fd.get(), head.data(), head.size()) : 0);
    return head;
}

// The validator a partial file was fetched under; empty when there is none or the file
// does not start like an archive, so that it cannot be resumed.
std::string resumableValidator(const std::string& target) {
    std::error_code ec;
    const auto validator = files::readWholeFile(resumeValidatorPath(target), ec);
    if (!validator || validator->empty() || validator->find_first_of("\r\n") != std::string::npos ||
        archive::formatOfHead(readHead(target)) == archive::Format::none) {
        return {};
    }
    return *validator;
}

class Transfer {
public:
    Transfer(const CurlLibrary& curl, const std::string& target, off_t resumeFrom,
             std::string validator, const DownloadSettings& settings, std::stop_token stop)
        : lib_(curl),
          target_(target),
          resumeFrom_(resumeFrom),
          validator_(std::move(validator)),
          settings_(settings),
          stop_(std::move(stop)) {}
    ~Transfer() { closeTarget(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Builds the request, blocks in easyPerform() and then judges by the flags, the result code
    // and the status. libcurl copies the text of each header but not the list itself, so headers
    // has to live until the transfer ends.
    DownloadResult run(const std::string& url) {
        const CurlPtr curl(lib_.easyInit(), lib_.easyCleanup);
        HeaderListPtr headers(nullptr, lib_.slistFreeAll);
        // Resumed only from the same remote file: any other answers with the whole file.
        const std::string ifRange = "If-Range: " + validator_;
        std::vector<const char*> lines(std::begin(kRequestHeaders), std::end(kRequestHeaders));
        if (resumeFrom_ > 0) {
            lines.push_back(ifRange.c_str());
        }
        for (const char* header : lines) {
            // The list keeps its head; a null answer leaves it as it was.
            curl_slist* list = lib_.slistAppend(headers.get(), header);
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
        // Set before the transfer starts, as the callbacks ask this handle for the status.
        curl_ = curl.get();
        // An open range: with 500 bytes on disk, "500-" asks for everything from the byte after
        // them.
        const std::string range = std::to_string(resumeFrom_) + "-";
        const long stallSeconds = static_cast<long>(settings_.stallLimit.count());
        lib_.easySetopt(curl_, CURLOPT_URL, url.c_str());
        // The address comes from a web page: nothing but web transfers.
        lib_.easySetopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
        lib_.easySetopt(curl_, CURLOPT_HTTPHEADER, headers.get());
        lib_.easySetopt(curl_, CURLOPT_NOSIGNAL, 1L);
        lib_.easySetopt(curl_, CURLOPT_CONNECTTIMEOUT, stallSeconds);
        // Less than one byte per second for the whole stall limit ends the transfer; a slow one
        // that still moves goes on.
        lib_.easySetopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        lib_.easySetopt(curl_, CURLOPT_LOW_SPEED_TIME, stallSeconds);
        lib_.easySetopt(curl_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        lib_.easySetopt(curl_, CURLOPT_HEADERDATA, this);
        lib_.easySetopt(curl_, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        lib_.easySetopt(curl_, CURLOPT_WRITEDATA, this);
        lib_.easySetopt(curl_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        lib_.easySetopt(curl_, CURLOPT_XFERINFODATA, this);
        // Without this libcurl would not call onProgress(), and a stop request would go unseen.
        lib_.easySetopt(curl_, CURLOPT_NOPROGRESS, 0L);
        lib_.easySetopt(curl_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
        if (resumeFrom_ > 0) {
            lib_.easySetopt(curl_, CURLOPT_RANGE, range.c_str());
        }
        const CURLcode code = lib_.easyPerform(curl_);
        long status = 0;
        lib_.easyGetinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        // A body shorter than an archive's first bytes ends here.
        const bool whole = !checkingHead_ || (acceptHead() && flushHead());
        // Closed before the outcome is decided: a write error that shows only now must not count
        // as complete.
        const bool closed = closeTarget();
        if (rejected_ || (accepted_ && code == CURLE_OK && !whole)) {
            // Not this archive: nothing of it is kept, nor resumed later.
            discardDownload(target_);
            return DownloadResult::Failed;
        }
        if (accepted_ && code == CURLE_OK && closed) {
            return DownloadResult::Complete;
        }
        if (status == kHttpRangeNotSatisfiable && resumeFrom_ > 0) {
            // The file reaches the end of the archive: done when it is exactly as long,
            // otherwise it is no part of this archive.
            if (range_ && range_->first < 0 && range_->complete == resumeFrom_) {
                return DownloadResult::Complete;
            }
            discardDownload(target_);
        }
        return DownloadResult::Failed;
    }

private:
    // At the end of the response's headers: a body is taken only from a success status,
    // and from a partial answer only when it continues the file where it ends.
    // A body from the start must begin like an archive (archive::formatOfHead), a partial one
    // must come from the remote file the partial file came from, and neither may be a page.
    bool acceptBody() {
        long status = 0;
        lib_.easyGetinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        int flags = 0;
        if (status == kHttpOk) {
            // Status 200 may also answer a range request whose validator no longer fits: the old
            // bytes go and the new body starts at 0.
            flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        } else if (status == kHttpPartial && resumeFrom_ > 0 && range_ &&
                   range_->first == resumeFrom_) {
            flags = O_WRONLY | O_APPEND | O_CLOEXEC;
        } else {
            return false;
        }
        // The kept validator may be an entity tag or a date, and which one is not recorded, so a
        // match with either header is enough. A partial answer with neither header is taken.
        const bool otherFile = status == kHttpPartial &&
                               (!etag_.empty() || !lastModified_.empty()) && validator_ != etag_ &&
                               validator_ != lastModified_;
        if (isPageType(contentType_) || otherFile) {
            rejected_ = true;
            return false;
        }
        fd_.reset(open(target_.c_str(), flags, 0644));
        accepted_ = fd_.valid();
        if (accepted_) {
            platform::giveToFolderOwner(target_);
        }
        if (accepted_ && status == kHttpOk) {
            // A partial body skips this, as resumableValidator() checked the head on disk before
            // the request. Storing the validator before the body arrives lets a transfer that
            // breaks off be resumed.
            checkingHead_ = true;
            keepValidator();
        }
        return accepted_;
    }

    // Only a strong entity tag or a modification date can name the file a range belongs
    // to; without one the partial file cannot be resumed.
    void keepValidator() {
        const std::string& validator =
            !etag_.empty() && etag_.rfind("W/", 0) != 0 ? etag_ : lastModified_;
        std::error_code ec;
        if (validator.empty()) {
            unlink(resumeValidatorPath(target_).c_str());
        } else {
            // A partial file is resumed only under a validator, so a new one's validator
            // need not reach the disk before the data: after a crash either is there or the
            // file is fetched afresh. One that replaces an earlier file's must, lest that
            // one outlive it beside the new data.
            const std::string path = resumeValidatorPath(target_);
            const bool replacing = access(path.c_str(), F_OK) == 0;
            files::writeFileAtomically(path, validator, 0644, ec,
                                       {.temporaryFolder = {}, .durable = replacing});
            platform::giveToFolderOwner(path);
        }
    }

    bool acceptHead() {
        if (archive::formatOfHead(head_) == archive::Format::none) {
            rejected_ = true;
            return false;
        }
        return true;
    }

    bool flushHead() {
        checkingHead_ = false;
        return writeAll(head_.data(), head_.size());
    }

    bool writeAll(const char* data, size_t left) { return files::writeAll(fd_.get(), data, left); }

    bool closeTarget() { return fd_.close(); }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* self) {
        auto& transfer = *static_cast<Transfer*>(self);
        const std::string_view line(buffer, size * count);
        if (startsWithIgnoringAsciiCase(line, "http/")) {
            transfer.range_.reset();
            transfer.contentType_.clear();
            transfer.etag_.clear();
            transfer.lastModified_.clear();
            transfer.headersDone_ = false;
        } else if (startsWithIgnoringAsciiCase(line, "content-range:")) {
            transfer.range_ = parseContentRange(line.substr(14));
        } else if (startsWithIgnoringAsciiCase(line, "content-type:")) {
            transfer.contentType_ = trimmed(line.substr(13), kHeaderBlanks);
        } else if (startsWithIgnoringAsciiCase(line, "etag:")) {
            transfer.etag_ = trimmed(line.substr(5), kHeaderBlanks);
        } else if (startsWithIgnoringAsciiCase(line, "last-modified:")) {
            transfer.lastModified_ = trimmed(line.substr(14), kHeaderBlanks);
        } else if (trimmed(line, kHeaderBlanks).empty() && !transfer.headersDone_) {
            long status = 0;
            transfer.lib_.easyGetinfo(transfer.curl_, CURLINFO_RESPONSE_CODE, &status);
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
        if (transfer.checkingHead_) {
            const size_t taken = std::min(left, archive::kFormatHeadSize - transfer.head_.size());
            transfer.head_.append(data, taken);
            data += taken;
            left -= taken;
            if (transfer.head_.size() < archive::kFormatHeadSize) {
                return size * count;
            }
            if (!transfer.acceptHead() || !transfer.flushHead()) {
                return 0;
            }
        }
        return transfer.writeAll(data, left) ? size * count : 0;
    }

    // A result other than 0 makes libcurl end the transfer. It calls this also while no data
    // flows, so a stop request works during a stall. Percentages are cut, not rounded: 2 of 3
    // bytes give 66. progress is called without a test, so it has to hold a function.
    static int onProgress(void* self, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto& transfer = *static_cast<Transfer*>(self);
        if (transfer.stop_.stop_requested()) {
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

    const CurlLibrary& lib_;
    const std::string& target_;
    const off_t resumeFrom_;
    const std::string validator_;
    const DownloadSettings& settings_;
    const std::stop_token stop_;
    CURL* curl_ = nullptr;
    std::optional<ContentRange> range_;
    std::string contentType_;
    std::string etag_;
    std::string lastModified_;
    std::string head_;  // the body's first bytes, until they are checked
    bool checkingHead_ = false;
    bool headersDone_ = false;
    bool accepted_ = false;
    bool rejected_ = false;
    UniqueFd fd_;
    // -1 is no percentage, so the first value is reported even when it is 0.
    int shownPercent_ = -1;
};

}  // namespace

std::string resumeValidatorPath(const std::string& target) {
    return target + ".validator";
}

// Either file may be missing. If only the validator is left, the next download ignores it, as it
// is read just for a target that holds bytes.
void discardDownload(const std::string& target) {
    unlink(target.c_str());
    unlink(resumeValidatorPath(target).c_str());
}

DownloadResult downloadArchive(const std::string& url, const std::string& target,
                               const DownloadSettings& settings, std::stop_token stop) {
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr) {
        return DownloadResult::Failed;
    }
    struct stat info {};
    // A missing, empty or non-regular target counts as 0 bytes, which means a fetch from the
    // start.
    off_t resumeFrom = stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    std::string validator;
    if (resumeFrom > 0) {
        validator = resumableValidator(target);
        if (validator.empty()) {
            discardDownload(target);
            resumeFrom = 0;
        }
    }
    return Transfer(*curl, target, resumeFrom, std::move(validator), settings, std::move(stop))
        .run(url);
}

}  // namespace zandrel::pipeline
