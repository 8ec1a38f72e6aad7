#pragma once

#include <string>

namespace zandrel::fontlib {

// A message box with one OK button on the calling thread, waiting until it is closed.
// Skipped where WindowThread allows no window.
void showMessage(const std::string& caption, const std::string& text);

// An error box; on standard error where no window can be shown.
void showError(const std::string& title, const std::string& text);

}  // namespace zandrel::fontlib
