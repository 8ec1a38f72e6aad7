#pragma once

#include <string>
#include <vector>

#include "app/shell/startup_error.h"
#include "fontlib/lumcore.h"

namespace zandrel::shell {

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
