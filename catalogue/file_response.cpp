/*
 * Picks a media type by extension and answers a request with a file, whole or one byte range of
 * it. sendFile opens the file once and takes size, tag and content from that descriptor; it
 * settles a matching tag first, then the range, and last hands httplib a provider that reads piece
 * by piece. It works from the Range header itself, so dropParsedRanges must have cleared the
 * parsed ranges before, or httplib would apply them to the answer again.
 */
#include "catalogue/file_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "catalogue/byte_range.h"
#include "common/ascii_case.h"
#include "common/unique_fd.h"

namespace zandrel::catalogue {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::string mediaTypeOf(std::string_view fileName) {
    static const std::map<std::string, std::string, std::less<>> kTypes = {
        {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".otf", "font/otf"},
        {".png", "image/png"},
        {".rar", "application/vnd.rar"},
        {".svg", "image/svg+xml"},
        {".ttc", "font/collection"},
        {".otc", "font/collection"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".zip", "application/zip"},
    };
    // The last dot decides: "A.TTF" gives font/ttf, while a name with no dot or an unlisted ending
    // goes out as application/octet-stream.
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string extension = asciiLower(fileName.substr(dot));
        if (const auto found = kTypes.find(extension); found != kTypes.end()) {
            return found->second;
        }
    }
    return "application/octet-stream";
}

void dropParsedRanges(const httplib::Request& request) {
    // Handlers only ever get the request as const; httplib made it as a plain local.
    const_cast<httplib::Request&>(request).ranges.clear();
}

void sendFile(const httplib::Request& request, httplib::Response& response,
              const std::string& path) {
    // The provider runs after sendFile has returned, so it shares ownership of the descriptor; the
    // file stays open until the last copy of the provider is gone.
    auto file = std::make_shared<UniqueFd>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // open succeeds on a folder too, so S_ISREG turns that case into a 404.
    if (!file->valid() || fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        response.status = 404;
        response.set_content("Not Found", "text/plain; charset=utf-8");
        return;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Names this version of the file: one replaced under the same name gets another.
    const std::string tag = "\"" + std::to_string(info.st_dev) + "-" + std::to_string(info.st_ino) +
                            "-" + std::to_string(size) + "-" + std::to_string(info.st_mtim.tv_sec) +
                            "." + std::to_string(info.st_mtim.tv_nsec) + "\"";
    response.set_header("ETag", tag);
    if (request.get_header_value("If-None-Match") == tag) {
        response.status = 304;
        return;
    }
    const RangeAnswer range = interpretRange(request.get_header_value("Range"), size);

    response.set_header("Accept-Ranges", "bytes");
    if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    std::uint64_t first = 0;
    std::uint64_t length = size;
    if (range.kind == RangeAnswer::Kind::Partial) {
        first = range.first;
        length = range.length;
        response.status = 206;
        // Content-Range names the last byte, not the one after it: first 200 and length 300 of a
        // 1000-byte file give "bytes 200-499/1000".
        response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                 std::to_string(first + length - 1) + "/" +
                                                 std::to_string(size));
    }
    const std::string type = mediaTypeOf(path);
    if (length == 0) {
        response.set_content("", type);
        return;
    }
    response.set_content_provider(
        static_cast<std::size_t>(length), type,
        [file, first](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            char buffer[kChunk];
            // offset counts from the start of the body, so first moves it to the place in the
            // file: with first 200, offset 65536 reads at 65736. wanted keeps the read from
            // running past the range.
            const ssize_t count = pread(file->get(), buffer, std::min(wanted, kChunk),
                                        static_cast<off_t>(first + offset));
            // Nothing read means an error or a file now shorter than announced; false ends the
            // transfer, as the promised length can no longer be met.
            if (count <= 0) {
                return false;
            }
            return sink.write(buffer, static_cast<std::size_t>(count));
        });
}

}  // namespace zandrel::catalogue
