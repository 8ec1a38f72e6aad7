#pragma once

#include <string>

namespace zandrel::fontlib {

// A message box with one OK button (an error box when error is set), waiting until it is
// closed: on the calling thread, or on the host's main loop when another thread runs it.
// False where no window can be shown.
bool showBox(bool error, const std::string& caption, const std::string& text);

}  // namespace zandrel::fontlib
