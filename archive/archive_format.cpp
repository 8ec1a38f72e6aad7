#include "archive/archive_format.h"

#include <fcntl.h>

#include "common/files.h"

namespace zandrel::archive {
namespace {

struct Signature {
    size_t offset;
    std::string_view bytes;
    Format format;
};

using namespace std::string_view_literals;

constexpr Signature kSignatures[] = {
    {0, "PK\x03\x04"sv, Format::zip},
    {0, "PK\x05\x06"sv, Format::zip},  // no entries: the end record alone
    {0, "PK\x07\x08"sv, Format::zip},  // written to be split, in one part
    {0, "Rar!\x1a\x07\x00"sv, Format::rar4},
    {0, "Rar!\x1a\x07\x01\x00"sv, Format::rar5},
    {0, "7z\xbc\xaf\x27\x1c"sv, Format::sevenZip},
    {257, "ustar"sv, Format::tar},          // POSIX "ustar\0" and GNU "ustar  "
    {0, "\x1f\x8b"sv, Format::compressed},  // gzip
    {0,
     "\xfd"
     "7zXZ\x00"sv,
     Format::compressed},
    {0, "BZh"sv, Format::compressed},
    {0, "\x28\xb5\x2f\xfd"sv, Format::compressed},  // zstd
    {0, "MZ"sv, Format::program},
};

}  // namespace

Format formatOfHead(std::string_view head) {
    for (const Signature& signature : kSignatures) {
        if (head.size() >= signature.offset &&
            head.substr(signature.offset).starts_with(signature.bytes)) {
            return signature.format;
        }
    }
    return Format::none;
}

Format formatOfFile(const std::string& path) {
    const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[kFormatHeadSize];
    const size_t got = file.valid() ? files::readUpTo(file.get(), bytes, sizeof bytes) : 0;
    return formatOfHead(std::string_view(bytes, got));
}

}  // namespace zandrel::archive
