#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "common/unique_fd.h"

namespace zandrel::fontlib {

// Random access to the bytes of a font file. Readers ask only for the parts they need, so
// a big font is never read whole; every read is checked against the size.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out with the bytes at offset; false when they are not all there.
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const;

private:
    virtual bool readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// A regular file, read with pread. Its first bytes are read at open, in the same call the
// font's header and table directory need, so reads there cost no system call.
class FileSource final : public ByteSource {
public:
    // Null when the path does not name a readable regular file.
    static std::unique_ptr<FileSource> open(const std::string& path);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }

private:
    // Enough for the header and table directory of a font or of a collection's first font.
    static constexpr size_t kHeadSize = 4096;

    FileSource(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    bool readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const override;
    bool readFromFile(std::uint64_t offset, std::span<std::uint8_t> out) const;

    UniqueFd fd_;
    std::uint64_t size_;
    std::array<std::uint8_t, kHeadSize> head_{};
    size_t headSize_ = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }

private:
    bool readChecked(std::uint64_t offset, std::span<std::uint8_t> out) const override;

    std::span<const std::uint8_t> bytes_;
};

// Big- and little-endian fields of font structures.
inline std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

}  // namespace zandrel::fontlib
