#include "platform/registry_store_file.h"

#include <algorithm>
#include <utility>

#include "common/ascii_case.h"
#include "common/percent_encoding.h"

namespace zandrel::platform::registry_detail {
namespace {

constexpr std::string_view kFileHeader =
    "# Zandrel per-user registry store, format 1. Edit only while no Zandrel program runs.\n";

// What a text of the file keeps as it is: all but '%' and control bytes.
bool keptInText(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c != '%' && byte >= 0x20 && byte != 0x7f;
}

// A name also escapes what would start a value, a key or a comment.
bool keptInName(char c) {
    return keptInText(c) && c != '=' && c != '[' && c != '#';
}

std::string decode(std::string_view text) {
    // encode leaves '+' as it is, so it must not be read back as a space.
    return percentDecode(text, PlusSign::literal);
}

// These words are the ones parseValue accepts; change both together.
std::string_view typeName(RegistryType type) {
    switch (type) {
        case RegistryType::String:
            return "sz";
        case RegistryType::ExpandString:
            return "expand_sz";
        case RegistryType::DWord:
            return "dword";
        case RegistryType::Binary:
            return "binary";
    }
    return "sz";
}

std::string formatData(const RegistryValue& value) {
    std::string out;
    switch (value.type) {
        case RegistryType::String:
        case RegistryType::ExpandString:
            return percentEncode(value.data, keptInText, HexCase::lower);
        case RegistryType::DWord:
            for (int shift = 24; shift >= 0; shift -= 8) {
                appendHexByte(out, static_cast<unsigned char>((value.number >> shift) & 0xff));
            }
            return out;
        case RegistryType::Binary:
            for (const char c : value.data) {
                appendHexByte(out, static_cast<unsigned char>(c));
            }
            return out;
    }
    return out;
}

// A value line's type and data; false when they do not parse.
bool parseValue(std::string_view type, std::string_view data, RegistryValue& value) {
    if (type == "sz" || type == "expand_sz") {
        value.type = type == "sz" ? RegistryType::String : RegistryType::ExpandString;
        value.data = decode(data);
        return true;
    }
    if (type == "dword") {
        if (data.empty() || data.size() > 8) {
            return false;
        }
        value.type = RegistryType::DWord;
        for (const char c : data) {
            const int digit = hexDigitValue(c);
            if (digit < 0) {
                return false;
            }
            // Each digit moves the earlier ones up by four bits: "1f" gives 1, then 16 + 15 = 31.
            // The limit of eight digits keeps bits from being shifted out. The sum starts from the
            // number already in value, so the caller passes a fresh one; on false, value may be
            // partly filled and must be dropped.
            value.number = value.number << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    }
    if (type == "binary") {
        // Two digits make one byte, so an odd length cannot be valid; empty data is a valid empty
        // value.
        if (data.size() % 2 != 0) {
            return false;
        }
        value.type = RegistryType::Binary;
        for (size_t i = 0; i < data.size(); i += 2) {
            const int high = hexDigitValue(data[i]);
            const int low = hexDigitValue(data[i + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            value.data += static_cast<char>(high * 16 + low);
        }
        return true;
    }
    return false;
}

// The parts are views into path, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('\\');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty()) {
            parts.push_back(part);
        }
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parts;
}

// Only the fields of the value's type: what a read gives back.
RegistryValue cleaned(const RegistryValue& value) {
    RegistryValue result;
    result.type = value.type;
    if (value.type == RegistryType::DWord) {
        result.number = value.number;
    } else {
        result.data = value.data;
    }
    return result;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return equalsIgnoringAsciiCase(a, b);
}

std::string normalizeKeyPath(std::string_view path) {
    std::string normalized;
    for (const auto part : components(path)) {
        if (!normalized.empty()) {
            normalized += '\\';
        }
        normalized += part;
    }
    return normalized;
}

bool isSameOrBelow(std::string_view path, std::string_view ancestor) {
    if (ancestor.empty()) {
        return true;
    }
    if (path.size() < ancestor.size() ||
        !equalsIgnoreCase(path.substr(0, ancestor.size()), ancestor)) {
        return false;
    }
    // A matching prefix is not enough: "Software\AB" starts with "Software\A" but is not below it,
    // as the next character is 'B' and not a backslash.
    return path.size() == ancestor.size() || path[ancestor.size()] == '\\';
}

const StoredValue* StoredKey::findValue(std::string_view name) const {
    for (const auto& value : values) {
        if (equalsIgnoreCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

// An existing value is replaced whole, type included, and keeps its place in the list.
void StoredKey::setValue(std::string_view name, const RegistryValue& value) {
    for (auto& stored : values) {
        if (equalsIgnoreCase(stored.name, name)) {
            stored.value = cleaned(value);
            return;
        }
    }
    values.push_back({std::string(name), cleaned(value)});
}

bool StoredKey::removeValue(std::string_view name) {
    const auto found = std::find_if(values.begin(), values.end(), [&](const StoredValue& value) {
        return equalsIgnoreCase(value.name, name);
    });
    if (found == values.end()) {
        return false;
    }
    values.erase(found);
    return true;
}

StoreContent StoreContent::parse(std::string_view text) {
    StoreContent content;
    StoredKey* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // After a malformed key line, values are skipped until the next good one instead of
            // landing in the previous key.
            current = nullptr;
            if (line.back() == ']' && line.size() >= 2) {
                current =
                    &content.ensureKey(normalizeKeyPath(decode(line.substr(1, line.size() - 2))));
            }
            continue;
        }
        // The name ends at the first '=' and the type at the first ':' after it, so names and data
        // may contain colons: "a:b=sz:C:\x" is name "a:b" with data "C:\x". Without '=' the search
        // starts at the end of the line and finds nothing.
        const size_t equals = line.find('=');
        const size_t colon =
            line.find(':', equals == std::string_view::npos ? line.size() : equals);
        RegistryValue value;
        if (current == nullptr || colon == std::string_view::npos ||
            !parseValue(line.substr(equals + 1, colon - equals - 1), line.substr(colon + 1),
                        value)) {
            continue;
        }
        current->setValue(decode(line.substr(0, equals)), value);
    }
    return content;
}

std::string StoreContent::format() const {
    std::string text(kFileHeader);
    for (const auto& key : keys_) {
        text += '[';
        text += percentEncode(key.path, keptInText, HexCase::lower);
        text += "]\n";
        for (const auto& stored : key.values) {
            text += percentEncode(stored.name, keptInName, HexCase::lower);
            text += '=';
            text += typeName(stored.value.type);
            text += ':';
            text += formatData(stored.value);
            text += '\n';
        }
    }
    return text;
}

const StoredKey* StoreContent::findKey(std::string_view path) const {
    for (const auto& key : keys_) {
        if (equalsIgnoreCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

StoredKey* StoreContent::findKey(std::string_view path) {
    // as_const selects the const overload; without it this method would call itself.
    return const_cast<StoredKey*>(std::as_const(*this).findKey(path));
}

StoredKey& StoreContent::ensureKey(std::string_view path) {
    if (StoredKey* existing = findKey(path)) {
        return *existing;
    }
    // Adopt the spelling of the longest run of leading components some key already has.
    const auto wanted = components(path);
    std::vector<std::string_view> spelling = wanted;
    size_t best = 0;
    for (const auto& key : keys_) {
        const auto have = components(key.path);
        size_t shared = 0;
        while (shared < have.size() && shared < wanted.size() &&
               equalsIgnoreCase(have[shared], wanted[shared])) {
            ++shared;
        }
        // Only a longer match replaces the spelling, so the earliest key wins a tie. With
        // "Software\Acme" stored, "SOFTWARE\ACME\Tool" becomes "Software\Acme\Tool".
        if (shared > best) {
            best = shared;
            std::copy(have.begin(), have.begin() + static_cast<std::ptrdiff_t>(shared),
                      spelling.begin());
        }
    }
    // The parts may be views into paths in keys_, so they are joined into a string of their own
    // before push_back can move those paths.
    std::string spelled;
    for (const auto part : spelling) {
        if (!spelled.empty()) {
            spelled += '\\';
        }
        spelled += part;
    }
    keys_.push_back({std::move(spelled), {}});
    return keys_.back();
}

// Parents get no entry of their own when a key is added, so a path can exist only through the keys
// below it.
bool StoreContent::hasKeyOrBelow(std::string_view path) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const StoredKey& key) { return isSameOrBelow(key.path, path); });
}

bool StoreContent::hasKeyBelow(std::string_view path) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const StoredKey& key) {
        return isSameOrBelow(key.path, path) && !equalsIgnoreCase(key.path, path);
    });
}

// An empty path matches every key and empties the store.
bool StoreContent::removeKeyTree(std::string_view path) {
    const auto before = keys_.size();
    std::erase_if(keys_, [&](const StoredKey& key) { return isSameOrBelow(key.path, path); });
    return keys_.size() != before;
}

}  // namespace zandrel::platform::registry_detail
