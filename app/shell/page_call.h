#pragma once

#include <string>
#include <vector>

namespace zandrel::shell {

// The script text that calls a page function with text arguments, quoted so that the page
// receives exactly the texts given: javascript:vudiviv.deljieguo('1','a b').
std::string BuildPageCall(const std::string& function, const std::vector<std::string>& args);

// A text as a single-quoted script string literal.
std::string QuoteScriptText(const std::string& text);

}  // namespace zandrel::shell
