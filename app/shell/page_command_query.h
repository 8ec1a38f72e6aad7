#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::shell {

// One call of a page function as the bridge scheme carries it:
// zandrel-bridge://command?f=FUNCTION&a=ARG&a=ARG, each part percent-encoded.
struct PageCommandCall {
    std::string function;
    std::vector<std::string> args;
    bool operator==(const PageCommandCall&) const = default;
};

// The call of a bridge request's address; parts other than f= and a= are passed over. A
// part with a broken escape, or one that stands for a zero byte, is empty text: a name cut
// at the zero would name another file than the page did.
PageCommandCall parsePageCommandQuery(std::string_view address);

}  // namespace zandrel::shell
