/*
 * Picks one string field out of the flat JSON object npm prints, without building a document tree.
 * npmAnswerField walks the pairs from the left with one position that skipBlanks and readString
 * move forward, and returns at the first matching key. Anything out of shape before that ends the
 * walk with nothing, so a field is found only if the pairs before it are strings as well.
 */
#include "catalogue/sources/npm/npm_answer.h"

namespace zandrel::catalogue::sources {
namespace {

// A JSON string starting at its opening quote; the position after its closing quote.
std::optional<std::string> readString(std::string_view json, std::size_t& position) {
    if (position >= json.size() || json[position] != '"') {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = position + 1; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '"') {
            // The position moves on success alone; after a failed read it still stands where the
            // caller put it.
            position = i + 1;
            return text;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string. Text that stops right after a backslash has no end and gives nothing.
        if (++i >= json.size()) {
            return std::nullopt;
        }
        switch (json[i]) {
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'r':
                text += '\r';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'u':
                return std::nullopt;  // never in names, versions and hashes
            default:
                text += json[i];
                break;
        }
    }
    return std::nullopt;
}

void skipBlanks(std::string_view json, std::size_t& position) {
    while (position < json.size() && (json[position] == ' ' || json[position] == '\n' ||
                                      json[position] == '\r' || json[position] == '\t')) {
        ++position;
    }
}

}  // namespace

std::optional<std::string> npmAnswerField(std::string_view json, std::string_view name) {
    std::size_t position = 0;
    skipBlanks(json, position);
    if (position >= json.size() || json[position] != '{') {
        return std::nullopt;
    }
    ++position;
    for (;;) {
        skipBlanks(json, position);
        const std::optional<std::string> key = readString(json, position);
        if (!key) {
            return std::nullopt;
        }
        skipBlanks(json, position);
        if (position >= json.size() || json[position] != ':') {
            return std::nullopt;
        }
        ++position;
        skipBlanks(json, position);
        // Only the flat answer is read: a value that is not a string ends the search.
        const std::optional<std::string> value = readString(json, position);
        if (!value) {
            return std::nullopt;
        }
        // The key is compared whole, so "dist.integrity" is one name and not a path. The first of
        // two equal keys wins, and the text after its value is not checked.
        if (*key == name) {
            return value;
        }
        skipBlanks(json, position);
        // The closing brace also lands here: the object ended without the name.
        if (position >= json.size() || json[position] != ',') {
            return std::nullopt;
        }
        ++position;
    }
}

}  // namespace zandrel::catalogue::sources
