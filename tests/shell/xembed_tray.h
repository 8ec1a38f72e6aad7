#pragma once

namespace zandrel::test {

// Whether a notification area holds the default screen's XEmbed tray selection, i.e. is
// ready to take icons. Kept apart: Xlib's macros clash with the test framework's names.
bool xembedTrayRunning();

}  // namespace zandrel::test
