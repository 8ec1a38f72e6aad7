#pragma once

#include "fontlib/runtime_interface.h"

namespace zandrel::fontlib {

// The run-time support library beside lumcore.so, bound on the first call and kept until
// lumcore.so is unloaded, which frees the result slots. When it cannot be bound, an error
// box titled "Error" is shown and the host process ends with status 255.
const LumcoreRuntime& boundRuntime();

}  // namespace zandrel::fontlib
