#pragma once

#include <string>

namespace zandrel::forms {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// A modal message box with the given texts. Without a display the message goes to standard
// error and the answer is the first button's. When $ZANDREL_MESSAGE_LOG names a file, the
// box is appended there instead of shown, so that tests can read what a user would see.
MessageAnswer showMessageBox(const std::string& caption, const std::string& text,
                             MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok);

}  // namespace zandrel::forms
