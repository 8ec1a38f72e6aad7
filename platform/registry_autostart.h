#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/registry.h"

// The Run key's values as XDG autostart entries: value N with data D is
// <folder>/N.desktop whose Exec runs D. Names compare without regard to ASCII case; an
// entry that is hidden or switched off counts as absent (and is left alone, since it may
// mask a system-wide entry of that name).
namespace zandrel::platform::registry_detail {

std::optional<RegistryValue> getRunValue(const std::string& folder, const std::string& name,
                                         std::error_code& ec);
// Only String values; the caller holds the store lock.
void setRunValue(const std::string& folder, const std::string& name, const RegistryValue& value,
                 std::error_code& ec);
bool deleteRunValue(const std::string& folder, const std::string& name, std::error_code& ec);
std::vector<std::string> runValueNames(const std::string& folder, std::error_code& ec);

}  // namespace zandrel::platform::registry_detail
