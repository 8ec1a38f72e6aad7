#include "catalogue/sources/debian/package_licence.h"

#include <fnmatch.h>

#include "catalogue/sources/control_fields.h"
#include "common/ascii_case.h"

namespace zandrel::catalogue::sources {
namespace {

std::string_view firstLine(std::string_view text) {
    return text.substr(0, text.find('\n'));
}

std::string_view afterFirstLine(std::string_view text) {
    const std::size_t newline = text.find('\n');
    return newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether a Files: field names the font; the packaging's own paragraph never does.
bool namesFont(std::string_view patterns, const std::string& fontName) {
    std::size_t start = 0;
    while (start < patterns.size()) {
        // With no separator left, find_first_of gives npos and min cuts it to the size, so the
        // last pattern ends the loop.
        const std::size_t end = std::min(patterns.find_first_of(" \t\n", start), patterns.size());
        const std::string_view pattern = patterns.substr(start, end - start);
        start = end + 1;
        if (pattern.empty() || pattern.rfind("debian/", 0) == 0) {
            continue;
        }
        const std::string last(lastComponent(pattern));
        if (fnmatch(last.c_str(), fontName.c_str(), FNM_NOESCAPE) == 0) {
            return true;
        }
    }
    return false;
}

std::string guessedName(std::string_view text) {
    struct Title {
        std::string_view phrase;
        std::string_view name;
    };
    static constexpr Title kTitles[] = {
        {"SIL Open Font License", "OFL-1.1"},          {"Apache License", "Apache-2.0"},
        {"Bitstream Vera", "Bitstream-Vera"},          {"GNU General Public License", "GPL"},
        {"GNU Lesser General Public License", "LGPL"}, {"Ubuntu Font Licence", "Ubuntu-Font-1.0"},
        {"Arphic Public License", "Arphic-1999"},      {"public domain", "public-domain"},
    };
    // The table's order decides, not the text's: a text holding both the Apache and the GPL title
    // gives "Apache-2.0".
    for (const Title& title : kTitles) {
        if (containsIgnoringAsciiCase(text, title.phrase)) {
            return std::string(title.name);
        }
    }
    return {};
}

}  // namespace

PackageLicence licenceOfFont(std::string_view copyrightText, std::string_view fontFileName) {
    const std::vector<ControlParagraph> paragraphs = parseControlParagraphs(copyrightText);
    const bool machineReadable =
        !paragraphs.empty() && !fieldOf(paragraphs.front(), "Format").empty();
    if (!machineReadable) {
        return {guessedName(copyrightText), std::string(copyrightText)};
    }
    const std::string fontName(lastComponent(fontFileName));
    // Both point into paragraphs, which must stay unchanged until the result is built.
    const ControlParagraph* chosen = nullptr;
    const ControlParagraph* anyFiles = nullptr;
    for (const ControlParagraph& paragraph : paragraphs) {
        const std::string_view files = fieldOf(paragraph, "Files");
        if (files.empty()) {
            continue;
        }
        if (namesFont(files, fontName)) {
            // The loop goes on after a match, so a later, more special paragraph replaces an
            // earlier "Files: *".
            chosen = &paragraph;
        }
        if (anyFiles == nullptr && files.rfind("debian/", 0) != 0) {
            anyFiles = &paragraph;
        }
    }
    if (chosen == nullptr) {
        chosen = anyFiles;
    }
    if (chosen == nullptr) {
        return {guessedName(copyrightText), std::string(copyrightText)};
    }
    const std::string_view licence = fieldOf(*chosen, "License");
    PackageLicence result;
    result.name = std::string(firstLine(licence));
    std::string_view body = afterFirstLine(licence);
    // A License field of one line holds just the name; the words are then taken from a paragraph
    // that has the same name and no Files field.
    if (body.empty()) {
        for (const ControlParagraph& paragraph : paragraphs) {
            const std::string_view standalone = fieldOf(paragraph, "License");
            if (fieldOf(paragraph, "Files").empty() && firstLine(standalone) == result.name) {
                body = afterFirstLine(standalone);
            }
        }
    }
    const std::string_view copyright = fieldOf(*chosen, "Copyright");
    if (!copyright.empty()) {
        result.text = "Copyright: " + std::string(copyright) + "\n\n";
    }
    result.text += "License: " + result.name + "\n" + std::string(body) + "\n";
    return result;
}

}  // namespace zandrel::catalogue::sources
