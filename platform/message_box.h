#pragma once

#include <string>

namespace zandrel::forms {

class Form;

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// A modal message box with the given texts; with an owner it belongs to that window:
// stays above it, centred on it, and gives the focus back to it when it closes. Without a
// display the message goes to standard error and the answer is the first button's. When
// $ZANDREL_MESSAGE_LOG names a file, the box is appended there instead of shown, so that tests can
// read what a user would see.
MessageAnswer showMessageBox(const std::string& caption, const std::string& text,
                             MessageIcon icon = MessageIcon::None,
                             MessageButtons buttons = MessageButtons::Ok,
                             const Form* owner = nullptr);

}  // namespace zandrel::forms
