/*
 * Turns a font record into one line of tab-separated text and back. The two directions agree only
 * by position: the order of the list in toLine is the order of the indexes in fromLine, and
 * kFieldCount must match both. Reading cuts the line into views, copies them into the record and
 * hands it out only when the checks have passed.
 */
#include "catalogue/font_record.h"

#include <charconv>
#include <vector>

#include "common/text_pieces.h"

namespace zandrel::catalogue {
namespace {

constexpr std::size_t kFieldCount = 15;

// Accepts the text only when the whole of it is a number that fits the type: from_chars reports
// overflow, and "12x" stops before the end and fails.
template <typename Number>
bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isId(std::string_view id) {
    if (id.empty()) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// With no '/' allowed and no leading '.', a name can neither lead into another folder nor be "..".
bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string FontRecord::fontFileList() const {
    std::string joined;
    for (const std::string& file : fontFiles) {
        joined += (joined.empty() ? "" : ";") + file;
    }
    return joined;
}

std::string FontRecord::toLine() const {
    const std::string fields[] = {
        id,      section,     name,           latinName,
        licence, description, archive,        std::to_string(archiveBytes),
        preview, format,      fontFileList(), std::to_string(characters),
        package, sample,      sampleText};
    std::string line;
    // The tab goes in once the line holds text, so the first field, the id, must not be empty or a
    // separator is lost.
    for (const std::string& field : fields) {
        if (!line.empty()) {
            line += '\t';
        }
        line += field;
    }
    return line;
}

namespace {

// At least one name, each plain: they reach the pages as attribute values.
bool splitFileNames(std::string_view text, std::vector<std::string>& names) {
    for (const std::string_view name : splitAt(text, ";")) {
        if (!isPlainFileName(name)) {
            return false;
        }
        names.emplace_back(name);
    }
    return true;
}

}  // namespace

std::optional<FontRecord> FontRecord::fromLine(std::string_view line) {
    const std::vector<std::string_view> f = splitAt(line, "\t");
    if (f.size() != kFieldCount) {
        return std::nullopt;
    }
    FontRecord record;
    record.id = f[0];
    record.section = f[1];
    record.name = f[2];
    record.latinName = f[3];
    record.licence = f[4];
    record.description = f[5];
    record.archive = f[6];
    record.preview = f[8];
    record.format = f[9];
    record.package = f[12];
    record.sample = f[13];
    record.sampleText = f[14];
    const bool knownSection =
        record.section == "zh" || record.section == "en" || record.section == "ico";
    // The byte count, the file names and the character count are filled in by the checks
    // themselves. A failure can leave them half set, which does not matter because the record is
    // then dropped.
    if (!isId(record.id) || !knownSection || record.name.empty() ||
        !isPlainFileName(record.archive) || !isPlainFileName(record.preview) ||
        !parseNumber(f[7], record.archiveBytes) || !splitFileNames(f[10], record.fontFiles) ||
        !parseNumber(f[11], record.characters)) {
        return std::nullopt;
    }
    return record;
}

}  // namespace zandrel::catalogue
