/*
 * Finds font families and their styles in the text of TypeScript declarations, and turns a
 * family's key into a package name or a readable one. readDevIndex scans for exported constants
 * such as Inter_700Bold_Italic, cuts each at its first '_' and collects the styles under the key
 * before it. packageOfKey and nameOfKey both rest on wordsOf, so they cut a key at the same
 * places.
 */
#include "catalogue/sources/npm/dev_index.h"

#include <algorithm>

#include "common/ascii_case.h"

namespace zandrel::catalogue::sources {
namespace {

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Cuts a key where the kind of character changes: "NotoSansSC" gives Noto, Sans, SC. The words are
// views into the key and together cover all of it.
std::vector<std::string_view> wordsOf(std::string_view key) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    const auto runOf = [&](std::size_t from, bool (*kind)(char)) {
        while (from < key.size() && kind(key[from])) {
            ++from;
        }
        return from;
    };
    while (i < key.size()) {
        // At least one character is taken each time, so one that is neither letter nor digit
        // becomes a word of its own and the loop moves on.
        std::size_t end = i + 1;
        if (isUpper(key[i]) && end < key.size() && isDigit(key[end])) {
            end = runOf(runOf(end, isDigit), isLower);  // a capital stays with its digits: A1
        } else if (isUpper(key[i])) {
            end = runOf(i, isUpper);
            if (end < key.size() && isLower(key[end])) {
                // The last capital of a run begins the next word: ZCOOLKuai -> ZCOOL Kuai.
                end = end - i > 1 ? end - 1 : runOf(end, isLower);
            }
        } else if (isLower(key[i])) {
            end = runOf(i, isLower);
        } else if (isDigit(key[i])) {
            // Small letters stay with the digits before them: "Mplus1p" gives Mplus, 1p.
            end = runOf(runOf(i, isDigit), isLower);
        }
        words.push_back(key.substr(i, end - i));
        i = end;
    }
    return words;
}

// "400Regular" -> "Regular", "700Bold" + "_Italic" -> "Bold Italic"; empty when not a style.
std::string styleOf(std::string_view weight, bool italic) {
    // Wants exactly three digits and then letters only. The length is tested first because begin()
    // + 3 needs it; "1000Black" is refused for its fourth digit.
    if (weight.size() < 4 || !std::all_of(weight.begin(), weight.begin() + 3, isDigit) ||
        !std::all_of(weight.begin() + 3, weight.end(),
                     [](char c) { return isUpper(c) || isLower(c); })) {
        return {};
    }
    return std::string(weight.substr(3)) + (italic ? " Italic" : "");
}

}  // namespace

DevIndex readDevIndex(std::string_view declarations) {
    constexpr std::string_view kExport = "export const ";
    DevIndex index;
    std::size_t at = 0;
    while ((at = declarations.find(kExport, at)) != std::string_view::npos) {
        at += kExport.size();
        std::size_t end = at;
        while (end < declarations.size() &&
               (isUpper(declarations[end]) || isLower(declarations[end]) ||
                isDigit(declarations[end]) || declarations[end] == '_')) {
            ++end;
        }
        const std::string_view name = declarations.substr(at, end - at);
        const std::size_t cut = name.find('_');
        // A name the text ends inside is no declaration.
        if (cut == 0 || cut == std::string_view::npos || end == declarations.size()) {
            // The search goes on from the start of this name, so a refused constant does not hide
            // the next one.
            continue;
        }
        std::string_view weight = name.substr(cut + 1);
        // The suffix goes before the weight is checked, as styleOf refuses '_': "700Bold_Italic"
        // becomes "700Bold" and the flag, then "Bold Italic".
        const bool italic = weight.ends_with("_Italic");
        if (italic) {
            weight.remove_suffix(std::string_view("_Italic").size());
        }
        const std::string style = styleOf(weight, italic);
        if (style.empty()) {
            continue;
        }
        // Reached only with a valid style, so no key in the index has an empty list.
        std::vector<std::string>& styles = index[std::string(name.substr(0, cut))];
        // Repeated declarations add a style once, and the styles keep the order in which they
        // first appear.
        if (std::find(styles.begin(), styles.end(), style) == styles.end()) {
            styles.push_back(style);
        }
    }
    return index;
}

// "NotoSansSC" becomes "noto-sans-sc".
std::string packageOfKey(std::string_view key) {
    std::string package;
    for (const std::string_view word : wordsOf(key)) {
        package += package.empty() ? "" : "-";
        package += asciiLower(word);
    }
    return package;
}

// The capitals stay as they are: "NotoSansSC" becomes "Noto Sans SC".
std::string nameOfKey(std::string_view key) {
    std::string name;
    for (const std::string_view word : wordsOf(key)) {
        name += name.empty() ? "" : " ";
        name += word;
    }
    return name;
}

}  // namespace zandrel::catalogue::sources
