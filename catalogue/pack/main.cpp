// zandrel-catalogue-pack: builds the catalogue's font archives, preview fonts and manifest
// from the committed font list and the installed Debian font packages.
//   zandrel-catalogue-pack FONT_LIST OUT_DIR

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "catalogue/font_record.h"
#include "catalogue/pack/font_list.h"
#include "catalogue/pack/font_subset.h"
#include "catalogue/pack/rar_writer.h"
#include "catalogue/pack/zip_writer.h"
#include "common/ascii_case.h"

using namespace zandrel::catalogue;
namespace fs = std::filesystem;

namespace {

// The two preview lines that a card shows for a font; icon fonts build theirs from the listed code
// points instead.
struct Samples {
    std::string sample;
    std::string text;
};
const Samples kChineseSamples{"天地玄黄 宇宙洪荒",
                              "寒来暑往，秋收冬藏。The quick brown fox jumps over the lazy dog."};
const Samples kLatinSamples{"Aa Bb Gg Qq 123", "The quick brown fox jumps over the lazy dog."};

// Both ends are included when the icons of a font are counted.
constexpr char32_t kPrivateUseFirst = 0xE000;
constexpr char32_t kPrivateUseLast = 0xF8FF;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path + " (is its package installed?)");
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeAll(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Flushing first brings errors of buffered writes into the stream state that is tested next.
    out.flush();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::time_t modifiedTime(const std::string& path) {
    struct stat info {};
    // A file that cannot be examined gets time 0 instead of stopping the run.
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Expects well-formed UTF-8 and does not validate it. Example: E5 A4 A9 has a lead with two
// further bytes; the lead gives 5, then 0x164, then U+5929.
std::vector<char32_t> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
        // further bytes.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        // The size test keeps a sequence cut off at the end from reading past the text.
        for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < text.size(); ++k) {
            c = (c << 6) |
                (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The reverse of decodeUtf8 for one character: six bits go into each trailing byte and the rest
// into the lead. U+F101 takes the three-byte branch and becomes EF 84 81.
std::string encodeUtf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Keeps the dot, so "A.TTF" gives ".ttf"; pack compares with that form and appends it to ids.
std::string lowerExtension(const std::string& path) {
    return zandrel::asciiLower(fs::path(path).extension().string());
}

// Loads all that goes into one archive into memory. The fonts come first in list order, and pack
// relies on that when it takes the front entry as the face to preview.
std::vector<ArchiveEntry> archiveEntries(const FontSource& font) {
    std::vector<ArchiveEntry> entries;
    std::set<std::string> names;
    for (const std::string& file : font.files) {
        // Only the last path component is kept, so fonts from different folders can collide; the
        // check below catches that.
        entries.push_back({fs::path(file).filename().string(), readAll(file), modifiedTime(file)});
    }
    // Every archive carries its licence, as the package ships it.
    const std::string copyright = "/usr/share/doc/" + font.package + "/copyright";
    entries.push_back({"copyright.txt", readAll(copyright), modifiedTime(copyright)});
    for (const ArchiveEntry& entry : entries) {
        if (!isPlainFileName(entry.name) || !names.insert(entry.name).second) {
            throw std::runtime_error(font.id + ": file names must be plain and distinct");
        }
    }
    return entries;
}

// Large CJK faces are cut down to what a card shows: ASCII, the samples and the name.
std::string chinesePreview(const FontSource& font, const std::string& face) {
    // Repeats between the ASCII range, the samples and the name do no harm, as subsetFont collects
    // the characters in a set.
    std::vector<char32_t> characters;
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        characters.push_back(c);
    }
    for (const std::string& text : {kChineseSamples.sample, kChineseSamples.text, font.name}) {
        const std::vector<char32_t> decoded = decodeUtf8(text);
        characters.insert(characters.end(), decoded.begin(), decoded.end());
    }
    return subsetFont(face, 0, characters);
}

// Builds the archive and the preview of one font and returns its manifest record. The folders
// xiazai and yulan must already exist below out; main creates them.
FontRecord pack(const FontSource& font, const fs::path& out) {
    const std::vector<ArchiveEntry> entries = archiveEntries(font);
    FontRecord record;
    record.id = font.id;
    record.section = font.section;
    record.name = font.name;
    record.latinName = font.latinName;
    record.licence = font.licence;
    record.description = font.description;
    record.package = font.package;
    for (const std::string& file : font.files) {
        record.fontFiles.push_back(fs::path(file).filename().string());
    }
    // The id names both the archive and the preview, so it must be unique across the list.
    record.archive = font.id + "." + font.archiveKind;
    const fs::path archivePath = out / "xiazai" / record.archive;
    if (font.archiveKind == "zip") {
        writeZip(archivePath.string(), entries);
    } else {
        writeStoredRar(archivePath.string(), entries);
    }
    // Can be read only now that the writer has finished and closed the file.
    record.archiveBytes = fs::file_size(archivePath);

    // Refers into entries, which stays alive and unchanged until the end of the function.
    const std::string& face = entries.front().data;
    const std::string extension = lowerExtension(font.files.front());
    // Any extension other than these two is recorded as TTF.
    record.format = extension == ".ttc" ? "TTC" : extension == ".otf" ? "OTF" : "TTF";
    // Counted on the full face, before any cutting down, so a Chinese font's record shows what the
    // archive offers.
    const std::vector<char32_t> mapped = mappedCharacters(face, 0);
    record.characters = static_cast<unsigned>(mapped.size());
    std::string preview = face;
    if (font.section == "zh") {
        record.sample = kChineseSamples.sample;
        record.sampleText = kChineseSamples.text;
        // The preview is a single cut-down face and no longer the source file, so it does not take
        // the source's extension, which may be .ttc.
        record.preview = font.id + ".ttf";
        preview = chinesePreview(font, face);
    } else if (font.section == "en") {
        record.sample = kLatinSamples.sample;
        record.sampleText = kLatinSamples.text;
        record.preview = font.id + extension;
    } else {
        // Icon fonts are previewed whole. An unknown section also comes this way, but the
        // read-back check at the end refuses it.
        record.preview = font.id + extension;
        for (const char32_t icon : font.icons) {
            // Works because mappedCharacters returns ascending code points. A wrong code point in
            // the list stops the packing here instead of showing up as an empty box.
            if (!std::binary_search(mapped.begin(), mapped.end(), icon)) {
                throw std::runtime_error(font.id +
                                         ": the font has no icon at the listed code point");
            }
            record.sample += encodeUtf8(icon);
        }
        // Replaces the total set above: for icon fonts only private-use characters count, so
        // ordinary letters and blanks in the face are left out.
        record.characters =
            static_cast<unsigned>(std::count_if(mapped.begin(), mapped.end(), [](char32_t c) {
                return c >= kPrivateUseFirst && c <= kPrivateUseLast;
            }));
    }
    writeAll(out / "yulan" / record.preview, preview);
    // Runs the server's own parser over the line, so a tab in a description, a bad id or an
    // unknown section fails here, at packing time.
    if (!FontRecord::fromLine(record.toLine())) {
        throw std::runtime_error(font.id + ": the record would not read back");
    }
    return record;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: zandrel-catalogue-pack FONT_LIST OUT_DIR\n";
        return 2;
    }
    try {
        const std::vector<FontSource> fonts = readFontList(argv[1]);
        const fs::path out = argv[2];
        // Archives of fonts no longer listed must not linger.
        for (const char* folder : {"xiazai", "yulan"}) {
            // Removing a folder that does not exist is no error, so a first run works as well.
            fs::remove_all(out / folder);
            fs::create_directories(out / folder);
        }
        std::set<std::string> ids;
        std::string manifest;
        for (const FontSource& font : fonts) {
            // Tested before packing, since a second font with the same id would overwrite the
            // files of the first.
            if (!ids.insert(font.id).second) {
                throw std::runtime_error(font.id + ": listed twice");
            }
            // Any failure in pack leaves the loop by exception, before the manifest is written.
            manifest += pack(font, out).toLine() + "\n";
        }
        // The manifest comes last and whole: the build takes it as the sign of completion.
        writeAll(out / "ziti.tsv.part", manifest);
        // Renaming within one folder replaces the old manifest in a single step, so a reader sees
        // either the old or the new one, not a part.
        fs::rename(out / "ziti.tsv.part", out / "ziti.tsv");
    } catch (const std::exception& error) {
        std::cerr << "zandrel-catalogue-pack: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
