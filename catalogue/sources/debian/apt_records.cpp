/*
 * Turns package list text into font records, keeping those whose name, version and SHA-256 have
 * the expected form. fontRecords cuts the text at blank lines, passes over paragraphs without a
 * quick sign of fonts, parses the others with parseControlParagraphs and then confirms the
 * section. isTransitionalOrMeta judges a finished record by its summary; fontRecords does not call
 * it, so such packages stay in its result.
 */
#include "catalogue/sources/debian/apt_records.h"

#include <cstdlib>

#include "catalogue/sources/control_fields.h"
#include "common/ascii_case.h"

namespace zandrel::catalogue::sources {
namespace {

// The section may carry an area in front, as in "contrib/fonts".
bool isFontSection(std::string_view section) {
    return section == "fonts" || section.ends_with("/fonts");
}

bool isSha256(std::string_view text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isPackageName(std::string_view name) {
    if (name.size() < 2 || name.size() > 200) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Punctuation is refused in first place, so "-x" and ".x" fail while "x-1.0" passes.
        if (!alnum && (i == 0 || (c != '+' && c != '.' && c != '-'))) {
            return false;
        }
    }
    return true;
}

bool isPackageVersion(std::string_view version) {
    if (version.empty() || version.size() > 200 || version.front() < '0' || version.front() > '9') {
        return false;
    }
    for (const char c : version) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '.' && c != '+' && c != '~' && c != ':' && c != '-') {
            return false;
        }
    }
    return true;
}

std::vector<AptRecord> fontRecords(std::string_view dumpavail) {
    std::vector<AptRecord> records;
    std::size_t start = 0;
    while (start < dumpavail.size()) {
        std::size_t end = dumpavail.find("\n\n", start);
        // The paragraph keeps its own last newline, which the "fonts\n" test needs when Section is
        // the final line; start then steps over the second newline.
        end = end == std::string_view::npos ? dumpavail.size() : end + 1;
        const std::string_view text = dumpavail.substr(start, end - start);
        start = end + 1;
        // Most of the archive is not fonts: only those paragraphs are parsed.
        if (text.find("fonts\n") == std::string_view::npos) {
            continue;
        }
        const std::vector<ControlParagraph> paragraphs = parseControlParagraphs(text);
        // A description line ending in "fonts" passes the quick test too, so the parsed Section
        // decides.
        if (paragraphs.empty() || !isFontSection(fieldOf(paragraphs.front(), "Section"))) {
            continue;
        }
        const ControlParagraph& p = paragraphs.front();
        AptRecord record;
        record.package = std::string(fieldOf(p, "Package"));
        record.version = std::string(fieldOf(p, "Version"));
        record.section = std::string(fieldOf(p, "Section"));
        const std::string_view description = fieldOf(p, "Description");
        record.summary = std::string(description.substr(0, description.find('\n')));
        // Lowercased first because isSha256 refuses capital hex digits.
        record.sha256 = asciiLower(fieldOf(p, "SHA256"));
        // A missing or non-numeric size reads as 0 and does not drop the record.
        record.size = std::strtoull(std::string(fieldOf(p, "Size")).c_str(), nullptr, 10);
        // The field counts KiB: 100 becomes 102400 bytes.
        record.installedBytes =
            std::strtoull(std::string(fieldOf(p, "Installed-Size")).c_str(), nullptr, 10) * 1024;
        // A missing field arrives here as an empty string and fails its check, so the paragraph is
        // skipped silently.
        if (isPackageName(record.package) && isPackageVersion(record.version) &&
            isSha256(record.sha256)) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

bool isTransitionalOrMeta(const AptRecord& record) {
    for (const std::string_view word :
         {"transitional", "metapackage", "dummy package", "meta-package", "meta package"}) {
        if (containsIgnoringAsciiCase(record.summary, word)) {
            return true;
        }
    }
    return false;
}

}  // namespace zandrel::catalogue::sources
