#pragma once

#include <string>
#include <vector>

namespace zandrel::shell {

// The script text that calls a page function with text arguments, quoted so that the page
// receives exactly the texts given: javascript:vudiviv.deljieguo('1','a b').
std::string buildPageCall(const std::string& function, const std::vector<std::string>& args);

// A text as a single-quoted script string literal. A byte that is no part of a UTF-8
// character becomes the lone surrogate U+DC00 + byte, which the page bridge turns back
// into that byte, so any file name survives the way to the page and back.
std::string quoteScriptText(const std::string& text);

}  // namespace zandrel::shell
