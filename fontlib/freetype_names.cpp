#include "fontlib/freetype_names.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_WINFONTS_H

#include <array>
#include <climits>
#include <mutex>
#include <span>
#include <vector>

#include "fontlib/font_tags.h"
#include "fontlib/name_records.h"
#include "fontlib/text_decoding.h"

namespace zandrel::fontlib {
namespace {

// Larger than any web font; a bigger "WOFF" is not read into memory.
constexpr std::uint64_t kMaxWrappedFontSize = 64 << 20;

unsigned long readStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
    const auto* source = static_cast<const ByteSource*>(stream->descriptor.pointer);
    if (count == 0) {
        return offset <= source->size() ? 0 : 1;  // a seek: 0 means success
    }
    const std::uint64_t available = offset < source->size() ? source->size() - offset : 0;
    const auto wanted = static_cast<size_t>(std::min<std::uint64_t>(count, available));
    return source->read(offset, std::span(buffer, wanted)) ? wanted : 0;
}

std::string nameFromRecords(FT_Face face) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    std::vector<FT_SfntName> names(count);
    std::vector<NameRecord> records(count);
    for (FT_UInt i = 0; i < count; ++i) {
        if (FT_Get_Sfnt_Name(face, i, &names[i]) != 0) {
            names[i] = {};
            names[i].name_id = 0xFFFF;  // never picked
        }
        records[i] = {names[i].platform_id, names[i].encoding_id, names[i].language_id,
                      names[i].name_id};
    }
    for (const size_t i : familyNameOrder(records)) {
        std::string name = decodeName(records[i], std::span(names[i].string, names[i].string_len));
        if (!name.empty()) {
            return name;
        }
    }
    return {};
}

// Windows raster fonts carry their face name in the code page of their character set.
const char* windowsCharset(FT_Face face) {
    FT_WinFNT_HeaderRec header{};
    if (FT_Get_WinFNT_Header(face, &header) != 0) {
        return nullptr;
    }
    switch (header.charset) {
        case FT_WinFNT_ID_CP932:
            return "CP932";
        case FT_WinFNT_ID_CP936:
            return "GBK";
        case FT_WinFNT_ID_CP949:
            return "CP949";
        case FT_WinFNT_ID_CP950:
            return "BIG5";
        case FT_WinFNT_ID_CP1250:
            return "CP1250";
        case FT_WinFNT_ID_CP1251:
            return "CP1251";
        case FT_WinFNT_ID_CP1253:
            return "CP1253";
        case FT_WinFNT_ID_CP1254:
            return "CP1254";
        case FT_WinFNT_ID_CP1255:
            return "CP1255";
        case FT_WinFNT_ID_CP1256:
            return "CP1256";
        case FT_WinFNT_ID_CP1257:
            return "CP1257";
        case FT_WinFNT_ID_CP874:
            return "CP874";
        default:
            return "CP1252";
    }
}

std::string familyName(FT_Face face) {
    if (face->family_name == nullptr) {
        return {};
    }
    const std::string_view family(face->family_name);
    if (const char* charset = windowsCharset(face)) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(family.data());
        return legacyToUtf8(charset, std::span(bytes, family.size()));
    }
    return validUtf8(family);
}

// One FreeType library for every call: making one costs more than reading a name. FreeType
// lets threads share it only when opening and closing faces are serialised; the lock is held
// for the whole read, which keeps it simple and costs nothing on one thread.
class SharedLibrary {
public:
    SharedLibrary() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
    }
    ~SharedLibrary() {
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    FT_Library get() const { return library_; }
    std::mutex& lock() { return lock_; }

private:
    FT_Library library_ = nullptr;
    std::mutex lock_;
};

SharedLibrary& sharedLibrary() {
    static SharedLibrary library;
    return library;
}

}  // namespace

std::string freetypeFaceName(const ByteSource& source) {
    std::array<std::uint8_t, 4> magic{};
    if (source.size() > ULONG_MAX || !source.read(0, magic)) {
        return {};
    }
    // FreeType unwraps WOFF and WOFF2 whole anyway, and 2.12 leaks the unwrapped stream of a
    // broken one when the outer stream is ours: these go in as memory.
    const bool wrapped = be32(magic.data()) == kWoffTag || be32(magic.data()) == kWoff2Tag;
    std::vector<std::uint8_t> whole;
    if (wrapped) {
        if (source.size() > kMaxWrappedFontSize) {
            return {};
        }
        whole.resize(static_cast<size_t>(source.size()));
        if (!source.read(0, whole)) {
            return {};
        }
    }
    FT_StreamRec stream{};
    stream.size = static_cast<unsigned long>(source.size());
    stream.descriptor.pointer = const_cast<ByteSource*>(&source);
    stream.read = readStream;
    FT_Open_Args args{};
    if (wrapped) {
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = whole.data();
        args.memory_size = static_cast<FT_Long>(whole.size());
    } else {
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream;
    }
    SharedLibrary& shared = sharedLibrary();
    if (shared.get() == nullptr) {
        return {};
    }
    const std::lock_guard guard(shared.lock());
    std::string name;
    FT_Face face = nullptr;
    if (FT_Open_Face(shared.get(), &args, 0, &face) == 0) {
        name = nameFromRecords(face);
        if (name.empty()) {
            name = familyName(face);
        }
        FT_Done_Face(face);
    }
    return name;
}

}  // namespace zandrel::fontlib
