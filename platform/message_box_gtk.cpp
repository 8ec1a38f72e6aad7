/*
 * Shows a modal GTK dialog and turns its response into a MessageAnswer, blocking the caller until
 * the dialog closes. A request passes three stages: a log named in the environment takes it first,
 * then a missing display sends it to standard error, and only after that is a dialog built. The
 * first two stages answer through firstAnswer, so callers get a usable result without a user.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/forms.h"
#include "platform/message_box.h"

namespace zandrel::forms {
namespace {

GtkMessageType messageType(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return GTK_MESSAGE_INFO;
        case MessageIcon::Warning:
            return GTK_MESSAGE_WARNING;
        case MessageIcon::Error:
            return GTK_MESSAGE_ERROR;
        case MessageIcon::Question:
            return GTK_MESSAGE_QUESTION;
        case MessageIcon::None:
            break;
    }
    return GTK_MESSAGE_OTHER;
}

MessageAnswer firstAnswer(MessageButtons buttons) {
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

bool logMessage(const std::string& caption, const std::string& text) {
    const char* log = std::getenv("ZANDREL_MESSAGE_LOG");
    // An empty variable counts as unset, so the dialog is still shown.
    if (log == nullptr || log[0] == '\0') {
        return false;
    }
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\n%s\n", caption.c_str(), text.c_str());
        std::fclose(file);
    }
    // True even when the file could not be opened, so a set variable keeps the dialog away in
    // either case.
    return true;
}

}  // namespace

MessageAnswer showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                             MessageButtons buttons, const Form* owner) {
    if (logMessage(caption, text)) {
        return firstAnswer(buttons);
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return firstAnswer(buttons);
    }
    // A hidden owner counts as none: the dialog is then kept above other windows instead of
    // centred on a parent.
    GtkWindow* parent = owner != nullptr && owner->isVisible() ? owner->nativeWindow() : nullptr;
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        messageType(icon), GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    if (parent != nullptr) {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    }
    switch (buttons) {
        case MessageButtons::Ok:
            gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
            break;
        case MessageButtons::OkCancel:
            gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL);
            break;
        case MessageButtons::YesNo:
            gtk_dialog_add_button(GTK_DIALOG(dialog), "是", GTK_RESPONSE_YES);
            gtk_dialog_add_button(GTK_DIALOG(dialog), "否", GTK_RESPONSE_NO);
            break;
    }
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // The dialog ran its own main loop, in which the owner may have been hidden, so its visibility
    // is asked again.
    if (parent != nullptr && owner->isVisible()) {
        gtk_window_present(parent);
    }
    switch (response) {
        case GTK_RESPONSE_OK:
            return MessageAnswer::Ok;
        case GTK_RESPONSE_YES:
            return MessageAnswer::Yes;
        case GTK_RESPONSE_NO:
            return MessageAnswer::No;
        default:
            // Closing the dialog without a button lands here: No for a YesNo box and otherwise
            // Cancel, even when Ok was the sole button.
            return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
}

}  // namespace zandrel::forms
