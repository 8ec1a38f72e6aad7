#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A ZIP archive's entries as its central directory and local headers list them, read without
// libarchive, for the archives that zip_extraction.h reads on its own.
namespace zandrel::archive {

struct ZipEntry {
    std::string name;  // as stored: UTF-8 (flagged as such) or plain ASCII
    bool folder = false;
    bool deflated = false;  // else stored
    std::uint32_t crc = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t storedSize = 0;
    std::uint64_t size = 0;
};

// The largest entry (stored or inflated) read whole into memory: a reader holds one entry's
// stored and inflated bytes at a time. An archive with a larger one is left to libarchive,
// which streams.
inline constexpr std::uint64_t kLargestWholeEntry = 64u << 20;

// The entries of the ZIP archive open as fd, fileSize bytes long, in the order of their data
// in the file; none for an archive that this reading does not fully understand (libarchive
// then reads it as before): more than one disk, encrypted entries, methods other than stored
// and deflated, names neither flagged UTF-8 (and valid) nor plain ASCII, Unicode path fields,
// backslashes, links and other special files, local headers that differ from the central
// directory, entries that overlap or reach past it, records that do not add up to the file.
std::optional<std::vector<ZipEntry>> readZipDirectory(int fd, std::uint64_t fileSize);

}  // namespace zandrel::archive
