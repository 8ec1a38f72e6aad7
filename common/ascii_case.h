#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// ASCII-only case folding: names, extensions, schemes and hex digits must not follow the
// locale (a Turkish one folds 'I' elsewhere), and bytes of UTF-8 sequences stay as they are.
namespace zandrel {

constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return asciiLower(c); });
    return lower;
}

constexpr bool equalsIgnoringAsciiCase(char a, char b) {
    return asciiLower(a) == asciiLower(b);
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return equalsIgnoringAsciiCase(x, y); });
}

inline bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

inline bool containsIgnoringAsciiCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char x, char y) { return equalsIgnoringAsciiCase(x, y); }) != text.end();
}

}  // namespace zandrel
