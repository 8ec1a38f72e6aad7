/*
 * Looks into font files with HarfBuzz and cuts them down to chosen characters. The queries build
 * on each other: mappedCharacters lists what the face maps, drawnCharacters keeps what has a
 * visible glyph, and iconCharacters picks from those by rank. Its result can serve as the
 * character list for subsetFont. Each function that needs a face opens its own through openFace,
 * which throws when the data holds no usable one.
 */
#include "catalogue/pack/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>
#include <stdexcept>

namespace zandrel::catalogue {
namespace {

// These deleters let unique_ptr release HarfBuzz objects on every way out, exceptions included.
// Destroying drops one reference: the blob in openFace lives on for as long as the face refers to
// it.
struct BlobFree {
    void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceFree {
    void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontFree {
    void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct SetFree {
    void operator()(hb_set_t* set) const { hb_set_destroy(set); }
};
struct InputFree {
    void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
using Face = std::unique_ptr<hb_face_t, FaceFree>;

Face openFace(const std::string& fontData, unsigned face) {
    // Read-only mode makes no copy, so fontData must stay alive and unchanged for as long as the
    // returned face is in use.
    std::unique_ptr<hb_blob_t, BlobFree> blob(
        hb_blob_create(fontData.data(), static_cast<unsigned>(fontData.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    Face opened(hb_face_create(blob.get(), face));
    // HarfBuzz answers unusable data with an empty face and not with null, so the glyph count
    // tells the two apart.
    if (hb_face_get_glyph_count(opened.get()) == 0) {
        throw std::runtime_error("not a font face");
    }
    return opened;
}

}  // namespace

std::vector<char32_t> mappedCharacters(const std::string& fontData, unsigned face) {
    const Face opened = openFace(fontData, face);
    std::unique_ptr<hb_set_t, SetFree> set(hb_set_create());
    hb_face_collect_unicodes(opened.get(), set.get());
    std::vector<char32_t> characters;
    // This start value makes hb_set_next begin with the smallest member, so the characters come
    // out in ascending order.
    hb_codepoint_t codepoint = HB_SET_VALUE_INVALID;
    while (hb_set_next(set.get(), &codepoint)) {
        characters.push_back(static_cast<char32_t>(codepoint));
    }
    return characters;
}

std::vector<char32_t> drawnCharacters(const std::string& fontData, unsigned face) {
    const std::vector<char32_t> mapped = mappedCharacters(fontData, face);
    const Face opened = openFace(fontData, face);
    std::unique_ptr<hb_font_t, FontFree> font(hb_font_create(opened.get()));
    std::vector<char32_t> drawn;
    // Extents are compared with zero and not by sign, since HarfBuzz gives an ordinary glyph a
    // negative height: it is measured downwards from the top.
    for (const char32_t c : mapped) {
        hb_codepoint_t glyph = 0;
        hb_glyph_extents_t extents{};
        // A glyph without an outline (or bitmap) has no extents.
        if (hb_font_get_nominal_glyph(font.get(), c, &glyph) &&
            hb_font_get_glyph_extents(font.get(), glyph, &extents) && extents.width != 0 &&
            extents.height != 0) {
            drawn.push_back(c);
        }
    }
    return drawn;
}

std::vector<char32_t> iconCharacters(const std::string& fontData, unsigned face, std::size_t most) {
    // The Private Use Area first, then the rest beyond ASCII; ASCII only when nothing else is
    // drawn.
    const auto rank = [](char32_t c) {
        return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 ? 0 : c > 0x7F ? 1 : 2;
    };
    const std::vector<char32_t> drawn = drawnCharacters(fontData, face);
    std::vector<char32_t> icons;
    // One pass per rank, each in ascending order, until `most` is reached. With 'a', U+2605 and
    // U+E001 drawn and most = 2, pass 0 takes U+E001 and pass 1 takes U+2605. Pass 2, for ASCII,
    // runs only if the first two found nothing.
    for (int wanted = 0; wanted < 3 && !(wanted == 2 && !icons.empty()); ++wanted) {
        for (const char32_t c : drawn) {
            if (icons.size() < most && rank(c) == wanted) {
                icons.push_back(c);
            }
        }
    }
    return icons;
}

std::string subsetFont(const std::string& fontData, unsigned face,
                       const std::vector<char32_t>& characters) {
    const Face opened = openFace(fontData, face);
    std::unique_ptr<hb_subset_input_t, InputFree> input(hb_subset_input_create_or_fail());
    if (!input) {
        throw std::runtime_error("out of memory");
    }
    // The set belongs to the input and goes with it, so it gets no deleter here.
    hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
    for (const char32_t c : characters) {
        hb_set_add(unicodes, c);
    }
    const Face subset(hb_subset_or_fail(opened.get(), input.get()));
    if (!subset) {
        throw std::runtime_error("the font cannot be subset");
    }
    std::unique_ptr<hb_blob_t, BlobFree> blob(hb_face_reference_blob(subset.get()));
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob.get(), &length);
    // Copies the bytes, because the pointer is valid only while the blob lives.
    return std::string(data, length);
}

}  // namespace zandrel::catalogue
