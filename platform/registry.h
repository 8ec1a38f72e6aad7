#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zandrel::platform {

enum class RegistryType { String, ExpandString, DWord, Binary };

struct RegistryValue {
    RegistryType type = RegistryType::String;
    std::string data;          // text for the string types, raw bytes for Binary
    std::uint32_t number = 0;  // DWord

    static RegistryValue text(std::string value) {
        return {RegistryType::String, std::move(value), 0};
    }
    bool operator==(const RegistryValue&) const = default;
};

struct RegistryRoots {
    std::string configHome;  // the store file lives below it; the Run key maps to autostart/
};

// The current user's registry: a file-backed store of keys and typed values. Key paths and
// value names compare without regard to ASCII case. Every change is one locked
// read-modify-write with an atomic replace, so concurrent writers lose nothing.
// Values of the Run key are XDG autostart entries instead of store entries.
class RegistryStore {
public:
    explicit RegistryStore(RegistryRoots roots);

    std::optional<RegistryValue> getValue(const std::string& key, const std::string& name,
                                          std::error_code& ec) const;
    void setValue(const std::string& key, const std::string& name, const RegistryValue& value,
                  std::error_code& ec);
    // True when the value existed and is gone.
    bool deleteValue(const std::string& key, const std::string& name, std::error_code& ec);
    // Deletes the key with its values and subkeys. True when it existed and is gone.
    bool deleteKey(const std::string& key, std::error_code& ec);
    // Deletes the key with its values only when it has no subkeys, as the system's own key
    // delete does. True when it existed and is gone.
    bool deleteLeafKey(const std::string& key, std::error_code& ec);
    bool keyExists(const std::string& key, std::error_code& ec) const;
    // Removes the store's file, its lock file and their folder when the store holds no key.
    // True when the store holds none now.
    bool removeWhenEmpty(std::error_code& ec);
    std::vector<std::string> valueNames(const std::string& key, std::error_code& ec) const;

private:
    RegistryRoots roots_;
};

}  // namespace zandrel::platform
