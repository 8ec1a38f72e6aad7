#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace zandrel::test {

// Sets one environment variable (or removes it, given no value) for a scope, and puts back
// what was there before, its absence included, when the scope ends: a failed assertion
// that leaves the test early must not leak the setting into the next test.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()); old != nullptr) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace zandrel::test
