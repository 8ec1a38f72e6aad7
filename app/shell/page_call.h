#pragma once

#include <string>
#include <vector>

namespace zandrel::shell {

// A page call as data: the JSON array of the function's path and its text arguments, which
// the page's call function (page_scripts/page_calls.js) reads back as exactly the texts
// given: ["vudiviv.deljieguo","1","a b"].
std::string buildPageCall(const std::string& function, const std::vector<std::string>& args);

// A text as a JSON string, which is also a script string literal. A byte that is no part of
// a UTF-8 character becomes the escaped lone surrogate U+DC00 + byte, which the page bridge
// turns back into that byte, so any file name survives the way to the page and back while
// the JSON text itself stays valid UTF-8.
std::string quoteScriptText(const std::string& text);

}  // namespace zandrel::shell
