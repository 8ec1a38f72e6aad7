#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zandrel::catalogue::sources {

// The string value of a field of the flat JSON object that `npm view --json` prints for
// the fields it is asked ({"version": "1.0.0", "dist.integrity": "sha512-..."}); nothing
// when the field is missing or not a string.
std::optional<std::string> npmAnswerField(std::string_view json, std::string_view name);

}  // namespace zandrel::catalogue::sources
