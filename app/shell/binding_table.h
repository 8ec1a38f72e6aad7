#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "fontlib/lumcore.h"

namespace zandrel::shell {

// A start-up failure: shown to the user with its code, then the program ends.
class StartupError : public std::runtime_error {
public:
    StartupError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The helper library's functions the pipeline calls, bound once at start-up. The library
// stays loaded until the process ends.
struct BoundFunctions {
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    lumcore_meijuziti_fn meijuziti = nullptr;
};

// Loads each library of the table (from the program folder first, then the system's
// search) and resolves its exports. Throws StartupError with the user-facing text.
BoundFunctions bindFunctionTable(const std::string& programFolder);

}  // namespace zandrel::shell
