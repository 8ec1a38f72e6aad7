#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What an archive is, told by its first bytes: a name says only what someone called it.
namespace zandrel::archive {

enum class Format {
    none,  // nothing extraction reads
    zip,   // also an empty one
    rar4,
    rar5,
    sevenZip,
    tar,         // uncompressed
    compressed,  // a gzip, xz, bzip2 or zstd stream: a compressed tar archive
    program,     // a Windows program ("MZ"): a self-extracting ZIP or RAR archive
};

// How many first bytes formatOfHead() reads at the most (a tar header's "ustar" ends at 262).
inline constexpr size_t kFormatHeadSize = 262;

// The format that the first bytes of a file start; none for anything else, and for a head
// too short to tell.
Format formatOfHead(std::string_view head);

// The format of a file's first bytes; none when it cannot be read.
Format formatOfFile(const std::string& path);

inline bool isRar(Format format) {
    return format == Format::rar4 || format == Format::rar5;
}

}  // namespace zandrel::archive
