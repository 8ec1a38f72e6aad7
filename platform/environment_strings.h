#pragma once

#include <string>

namespace zandrel::platform {

// Expands %NAME% references to environment variables, as expandable registry strings
// want; an unknown name stays as written.
std::string expandEnvironmentStrings(const std::string& text);

}  // namespace zandrel::platform
