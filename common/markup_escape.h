#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// Text made safe for HTML and XML element content and quoted attribute values.
std::string escapeMarkup(std::string_view text);

}  // namespace zandrel
