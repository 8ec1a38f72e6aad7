#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

// The registry store's content and its file format.
//
// The store is a UTF-8 text file of lines ending in '\n':
//   # comment
//   [Software\Vendor\Key]        a key; its values follow until the next key line
//   name=type:data               a value; type is sz, expand_sz, dword or binary
// dword data is 8 hex digits, binary data is two lowercase hex digits per byte, string
// data is the text itself. In key paths, names and string data, '%', control bytes
// (0x00-0x1f, 0x7f) and, in names, '=', '[' and '#' are written as %HH, so every line
// stays one line and any byte sequence survives. Lines that do not parse are skipped.
namespace zandrel::platform::registry_detail {

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The key path with empty components dropped: "Software\\A\\" is "Software\A".
std::string normalizeKeyPath(std::string_view path);

// Whether path is ancestor or lies below it (both normalized), ignoring ASCII case.
bool isSameOrBelow(std::string_view path, std::string_view ancestor);

struct StoredValue {
    std::string name;
    RegistryValue value;
};

struct StoredKey {
    std::string path;  // normalized, in the spelling first used
    std::vector<StoredValue> values;

    const StoredValue* findValue(std::string_view name) const;
    // Keeps the spelling of an existing name.
    void setValue(std::string_view name, const RegistryValue& value);
    bool removeValue(std::string_view name);
};

class StoreContent {
public:
    static StoreContent parse(std::string_view text);
    std::string format() const;

    // path must be normalized.
    const StoredKey* findKey(std::string_view path) const;
    StoredKey* findKey(std::string_view path);
    // A new key takes the spelling of the keys it shares leading components with.
    StoredKey& ensureKey(std::string_view path);
    bool hasKeyOrBelow(std::string_view path) const;
    bool hasKeyBelow(std::string_view path) const;
    bool empty() const { return keys_.empty(); }
    bool removeKeyTree(std::string_view path);

private:
    std::vector<StoredKey> keys_;
};

}  // namespace zandrel::platform::registry_detail
