#pragma once

#include <stdexcept>
#include <string>

namespace zandrel::shell {

// A start-up failure: shown to the user with its code, then the program ends.
class StartupError : public std::runtime_error {
public:
    StartupError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace zandrel::shell
