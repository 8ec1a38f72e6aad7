/*
 * Pulls the name table out of a compressed font by walking its table directory and unpacking as
 * little as possible. The first four bytes choose the path: a WOFF entry gives the table's own
 * file offset and zlib data, while a WOFF2 directory only gives lengths, which are summed to find
 * where the table lies in one shared Brotli stream. That stream begins where the directory ends,
 * so the directory must be read to its end before decompressSpan() can start.
 */
#include "fontlib/woff_names.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "fontlib/font_tags.h"

namespace zandrel::fontlib {
namespace {

constexpr std::uint32_t kNameTag = fontTag("name");
// No name table is this big; a directory that says otherwise is not believed.
constexpr std::uint32_t kMaxNameTableSize = 16 << 20;

constexpr size_t kWoffHeaderSize = 44;
constexpr size_t kWoffEntrySize = 20;

std::optional<std::vector<std::uint8_t>> woffNameTable(const ByteSource& source) {
    std::array<std::uint8_t, kWoffHeaderSize> header{};
    if (!source.read(0, header)) {
        return std::nullopt;
    }
    // The table count sizes the directory: 12 tables take 240 bytes. With a 16-bit count it stays
    // below 1.3 MiB, so it is read whole.
    std::vector<std::uint8_t> directory(be16(&header[12]) * kWoffEntrySize);
    if (!source.read(kWoffHeaderSize, directory)) {
        return std::nullopt;
    }
    for (size_t at = 0; at < directory.size(); at += kWoffEntrySize) {
        const std::uint8_t* entry = directory.data() + at;
        if (be32(entry) != kNameTag) {
            continue;
        }
        const std::uint32_t offset = be32(entry + 4);
        const std::uint32_t packed = be32(entry + 8);
        const std::uint32_t length = be32(entry + 12);
        // Checked before either buffer is allocated, since both sizes come from the file. A packed
        // size above the real one is damage; an equal one means the table is stored without
        // compression.
        if (length > kMaxNameTableSize || packed > length) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> stored(packed);
        if (!source.read(offset, stored)) {
            return std::nullopt;
        }
        if (packed == length) {
            return stored;
        }
        std::vector<std::uint8_t> table(length);
        uLongf unpacked = length;
        // uncompress() also succeeds when the data unpacks to less than the buffer holds, so the
        // size it reports must match the directory's.
        if (uncompress(table.data(), &unpacked, stored.data(), packed) != Z_OK ||
            unpacked != length) {
            return std::nullopt;
        }
        return table;
    }
    return std::nullopt;
}

constexpr size_t kWoff2HeaderSize = 48;
// This index means that the four-byte tag itself follows the flags; other values stand for a known
// tag.
constexpr std::uint8_t kArbitraryTag = 63;
constexpr std::uint8_t kNameTagIndex = 5;
constexpr std::uint8_t kGlyfTagIndex = 10;
constexpr std::uint8_t kLocaTagIndex = 11;
constexpr size_t kReadChunk = 64 << 10;

// Reads the WOFF2 table directory field by field.
class DirectoryReader {
public:
    // Keeps a reference, so the source must outlive the reader. A failed read leaves the offset
    // where it was.
    DirectoryReader(const ByteSource& source, std::uint64_t offset)
        : source_(source), offset_(offset) {}

    std::optional<std::uint8_t> byte() {
        std::array<std::uint8_t, 1> value{};
        if (!source_.read(offset_, value)) {
            return std::nullopt;
        }
        ++offset_;
        return value[0];
    }

    std::optional<std::uint32_t> tag() {
        std::array<std::uint8_t, 4> value{};
        if (!source_.read(offset_, value)) {
            return std::nullopt;
        }
        offset_ += value.size();
        return be32(value.data());
    }

    // UIntBase128: at most five bytes, no leading zero byte, no overflow.
    std::optional<std::uint32_t> base128() {
        std::uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            const auto next = byte();
            // The next shift drops the top seven bits, so any bit set there would be lost and the
            // number is refused.
            if (!next || (i == 0 && *next == 0x80) || (value & 0xFE000000u) != 0) {
                return std::nullopt;
            }
            // Seven bits per byte, highest first, with the top bit set on all but the last: 0x81
            // 0x00 gives 1 << 7 | 0 = 128.
            value = value << 7 | (*next & 0x7Fu);
            if ((*next & 0x80) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }

    // After the last directory entry this is where the compressed stream begins.
    std::uint64_t offset() const { return offset_; }

private:
    const ByteSource& source_;
    std::uint64_t offset_;
};

struct StreamSpan {
    std::uint64_t start = 0;  // in the decompressed stream
    std::uint32_t length = 0;
};

using DecoderPtr = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// Decompresses the stream that starts at offset only as far as the span's end.
std::optional<std::vector<std::uint8_t>> decompressSpan(const ByteSource& source,
                                                        std::uint64_t offset,
                                                        std::uint64_t compressed, StreamSpan span) {
    const DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                             BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> table;
    // The caller has already held the length to kMaxNameTableSize.
    table.reserve(span.length);
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output(kReadChunk);
    std::uint64_t produced = 0;
    std::uint64_t consumed = 0;
    // What the decoder has not yet taken of input; both values carry over between rounds, so input
    // is refilled only once available is 0.
    const std::uint8_t* next = nullptr;
    size_t available = 0;
    const std::uint64_t end = span.start + span.length;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (produced < end) {
        // The decoder may hold output back after taking all input: feed it only when it asks.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available == 0) {
            if (consumed >= compressed) {
                return std::nullopt;  // the stream ends before the table does
            }
            input.resize(
                static_cast<size_t>(std::min<std::uint64_t>(kReadChunk, compressed - consumed)));
            if (!source.read(offset + consumed, input)) {
                return std::nullopt;
            }
            consumed += input.size();
            next = input.data();
            available = input.size();
        }
        std::uint8_t* out = output.data();
        // Room stops at the span's end, so nothing past the table is decompressed.
        size_t room = static_cast<size_t>(std::min<std::uint64_t>(output.size(), end - produced));
        result =
            BrotliDecoderDecompressStream(decoder.get(), &available, &next, &room, &out, nullptr);
        const auto got = static_cast<size_t>(out - output.data());
        // Output before the span is thrown away. With 65536 bytes produced, a span starting at
        // 100000 and 65536 more received, skip is 34464 and the last 31072 bytes are kept.
        const std::uint64_t from = std::max(produced, span.start);
        if (produced + got > from) {
            const auto skip = static_cast<size_t>(from - produced);
            table.insert(table.end(), output.begin() + static_cast<std::ptrdiff_t>(skip),
                         output.begin() + static_cast<std::ptrdiff_t>(got));
        }
        produced += got;
        // Success is an error here only when the stream finished short of the span's end.
        if (result == BROTLI_DECODER_RESULT_ERROR ||
            (result == BROTLI_DECODER_RESULT_SUCCESS && produced < end)) {
            return std::nullopt;
        }
    }
    return table;
}

std::optional<std::vector<std::uint8_t>> woff2NameTable(const ByteSource& source) {
    std::array<std::uint8_t, kWoff2HeaderSize> header{};
    if (!source.read(0, header) || be32(&header[4]) == fontTag("ttcf")) {
        return std::nullopt;  // a collection's directory comes after the tables' one
    }
    const std::uint16_t tables = be16(&header[12]);
    const std::uint32_t compressed = be32(&header[20]);
    DirectoryReader reader(source, kWoff2HeaderSize);
    std::uint64_t streamOffset = 0;
    std::optional<StreamSpan> name;
    // Tables lie in the stream in directory order, so the sum of the stored lengths so far is
    // where the next one starts: after tables of 1000 and 500 bytes, name starts at 1500. The loop
    // goes on after finding it, because the stream's offset is known only at the directory's end.
    for (std::uint16_t i = 0; i < tables; ++i) {
        const auto flags = reader.byte();
        if (!flags) {
            return std::nullopt;
        }
        // The low six bits are the tag index and the top two the transform: 0x45 is index 5,
        // transform 1.
        const std::uint8_t index = *flags & 0x3F;
        const std::uint8_t transform = *flags >> 6;
        std::uint32_t tag = 0;
        if (index == kArbitraryTag) {
            const auto arbitrary = reader.tag();
            if (!arbitrary) {
                return std::nullopt;
            }
            tag = *arbitrary;
        }
        const auto length = reader.base128();
        if (!length) {
            return std::nullopt;
        }
        // glyf and loca are transformed unless marked 3; other tables unless marked 0.
        const bool glyphTable = index == kGlyfTagIndex || index == kLocaTagIndex;
        // A transformed table takes up its transformed length in the stream, and that second
        // number is present only then; misjudging it would misread every later entry.
        std::uint32_t stored = *length;
        if (glyphTable ? transform != 3 : transform != 0) {
            const auto transformed = reader.base128();
            if (!transformed) {
                return std::nullopt;
            }
            stored = *transformed;
        }
        // The first name entry wins. tag stays 0 unless it was spelled out, so both ways of naming
        // the table are covered.
        if (!name && (index == kNameTagIndex || tag == kNameTag)) {
            // A stored length that differs from the real one means the bytes in the stream are not
            // the plain table.
            if (stored != *length || *length > kMaxNameTableSize) {
                return std::nullopt;
            }
            name = StreamSpan{streamOffset, *length};
        }
        streamOffset += stored;
    }
    if (!name) {
        return std::nullopt;
    }
    return decompressSpan(source, reader.offset(), compressed, *name);
}

}  // namespace

// Decides by content alone, never by a file name. Each reader starts again from offset 0, as its
// header includes these four bytes.
std::optional<std::vector<std::uint8_t>> wrappedNameTable(const ByteSource& source) {
    std::array<std::uint8_t, 4> magic{};
    if (!source.read(0, magic)) {
        return std::nullopt;
    }
    const std::uint32_t tag = be32(magic.data());
    if (tag == kWoffTag) {
        return woffNameTable(source);
    }
    if (tag == kWoff2Tag) {
        return woff2NameTable(source);
    }
    return std::nullopt;
}

}  // namespace zandrel::fontlib
