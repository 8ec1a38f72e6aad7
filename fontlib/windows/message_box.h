#pragma once

#include <string>

namespace zandrel::fontlib {

// A message box with one OK button (an error box when error is set) on the calling thread,
// waiting until it is closed. False where WindowThread allows no window.
bool showBox(bool error, const std::string& caption, const std::string& text);

}  // namespace zandrel::fontlib
