/*
 * Every read passes one range check in the base class and is then served from memory, from the
 * file's buffered head or by pread. The readChecked overrides rely on that check and make none of
 * their own. A file's size is taken once, at open, so one that shrinks later shows up as a failed
 * read.
 */
#include "fontlib/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files.h"

namespace zandrel::fontlib {

bool ByteSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::uint64_t total = size();
    // Subtracting after the first test cannot wrap, as offset plus length could. With 100 bytes
    // and offset 90, 10 bytes pass and 11 fail.
    if (offset > total || out.size() > total - offset) {
        return false;
    }
    return out.empty() || readChecked(offset, out);
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
    // O_NONBLOCK: a FIFO or device under a font's name must not hang the caller.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        return nullptr;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one read.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    std::unique_ptr<FileSource> source(
        new FileSource(std::move(fd), static_cast<std::uint64_t>(info.st_size)));
    const auto headSize = static_cast<size_t>(std::min<std::uint64_t>(kHeadSize, source->size_));
    if (!source->readFromFile(0, std::span(source->head_.data(), headSize))) {
        return nullptr;  // shorter than it said, or unreadable
    }
    source->headSize_ = headSize;
    return source;
}

bool FileSource::readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // A read crossing the head's end, such as 10 bytes at 4090, goes to the file whole.
    if (offset + out.size() <= headSize_) {
        std::memcpy(out.data(), head_.data() + offset, out.size());
        return true;
    }
    return readFromFile(offset, out);
}

bool FileSource::readFromFile(std::uint64_t offset, std::span<std::uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t count = files::retryOnInterrupt([&] {
            return pread(fd_.get(), out.data() + done, out.size() - done,
                         static_cast<off_t>(offset + done));
        });
        if (count <= 0) {
            return false;  // an error, or the file shrank under us
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

bool MemorySource::readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

}  // namespace zandrel::fontlib
