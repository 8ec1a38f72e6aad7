/*
 * Shows the uninstaller's window and carries out the removal when the user confirms it. Creating
 * the form runs the hook set in the constructor, which adds the background and two picture
 * buttons; both buttons report to one click handler by control id. Confirming leads through a
 * question box to two checks on the program folder, and only when both pass does anything get
 * deleted. The removal runs synchronously inside the click, with the window's title as its
 * progress display.
 */
#include "uninstall/main_window.h"

#include <gtk/gtk.h>

#include "common/tree_delete.h"
#include "platform/message_box.h"
#include "platform/open_address.h"
#include "platform/special_folders.h"
#include "uninstall/uninstall_steps.h"

namespace zandrel::uninstall {
namespace {

using forms::MessageAnswer;
using forms::MessageButtons;
using forms::MessageIcon;

constexpr const char* kConfirmCaption = "确定卸载吗？";
constexpr const char* kConfirmText =
    "卸载Zandrel，将会清空Zandrel安装目录下的所有文件和通过Zandrel安装的字体，请问确定继续么？";
constexpr const char* kErrorCaption = "信息:";
constexpr const char* kIncompleteText = "Zandrel程序已经不完整,请手动删除安装目录下所有文件。";
constexpr const char* kOnDesktopText =
    "当前卸载程序存放于桌面，不支持使用此方式卸载，请手动删除Zandrel软件相关文件。";
constexpr const char* kWorkingCaption = "卸载Zandrel - 卸载中...";
constexpr const char* kDoneCaption = "卸载Zandrel - 卸载完成";

// Null until the form exists, so the caption methods can be called before creation: setting then
// does nothing and reading gives an empty string.
GtkWindow* windowOf(const forms::Form& form) {
    return form.exists() ? GTK_WINDOW(form.nativeWindow()) : nullptr;
}

void openFolder(const std::string& folder) {
    // The conversion escapes what a URI can't hold, so a space in the folder name becomes %20. It
    // returns null for a path that isn't absolute, and then nothing is opened. The string belongs
    // to the caller, hence the g_free.
    if (char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr)) {
        platform::openAddress(uri);
        g_free(uri);
    }
}

}  // namespace

rg_WoDeZhuChuangKou::rg_WoDeZhuChuangKou(platform::UserDirs dirs, std::string programFolder,
                                         std::string executable)
    : dirs_(std::move(dirs)),
      programFolder_(std::move(programFolder)),
      executable_(std::move(executable)),
      form_(kCaption, kDesignWidth, kDesignHeight) {
    form_.setIconPictures("uninstall-501.png", "100.png");
    // The captions show the user how far the removal has come.
    form_.setDecorated(true);
    // The hook keeps a pointer to this object, as do the button handlers, so the object must not
    // be moved or copied from while its form is in use.
    form_.onCreated = [this] { createControls(); };
}

void rg_WoDeZhuChuangKou::create() {
    form_.create();
}

void rg_WoDeZhuChuangKou::createControls() {
    forms::Panel& background = form_.addPanel(kBackground, {0, 0, kDesignWidth, kDesignHeight},
                                              forms::Color::hex(0xFFFFFF));
    background.setPicture("uninstall-502.png", false);
    const struct {
        int id;
        forms::Rect rect;
        forms::PictureSet pictures;
    } buttons[] = {
        {kConfirmButton,
         {283, 304, 124, 38},
         {"uninstall-503.png", "uninstall-504.png", "uninstall-504.png", "uninstall-504.png"}},
        {kCancelButton,
         {422, 304, 124, 38},
         {"uninstall-505.png", "uninstall-506.png", "uninstall-506.png", "uninstall-506.png"}},
    };
    for (const auto& button : buttons) {
        forms::PictureButton& control =
            background.addPictureButton(button.id, button.rect, button.pictures);
        control.setCursor(forms::Cursor::Hand);
        // The id is copied into the handler because the loop variable and the local table are gone
        // by the time of a click.
        control.onClick = [this, id = button.id] { handleButtonClick(id); };
    }

    GtkWindow* window = windowOf(form_);
    gtk_window_set_keep_above(window, TRUE);
    // Move and close only: the window manager offers no minimise (nor maximise or resize).
    gtk_widget_realize(GTK_WIDGET(window));
    // Without GDK_FUNC_ALL in the mask, the listed functions are the ones allowed; with it, they
    // would be the ones taken away.
    gdk_window_set_functions(gtk_widget_get_window(GTK_WIDGET(window)),
                             GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

void rg_WoDeZhuChuangKou::setCaption(const std::string& caption) {
    if (GtkWindow* window = windowOf(form_)) {
        gtk_window_set_title(window, caption.c_str());
        // The work that follows blocks the loop; the window manager gets the caption now.
        gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
    }
}

std::string rg_WoDeZhuChuangKou::captionText() const {
    GtkWindow* window = windowOf(form_);
    const char* title = window != nullptr ? gtk_window_get_title(window) : nullptr;
    return title != nullptr ? title : "";
}

void rg_WoDeZhuChuangKou::handleButtonClick(int id) {
    // Closing, not destroying: the button that was clicked is still handling its click.
    if (id == kCancelButton) {
        form_.close();
        return;
    }
    // Any answer but Ok leaves the window open and nothing changed.
    if (forms::showMessageBox(kConfirmCaption, kConfirmText, MessageIcon::Question,
                              MessageButtons::OkCancel, &form_) == MessageAnswer::Ok) {
        uninstallEverything();
    }
}

void rg_WoDeZhuChuangKou::uninstallEverything() {
    if (!isCompleteInstallation(programFolder_)) {
        forms::showMessageBox(kErrorCaption, kIncompleteText, MessageIcon::Error,
                              MessageButtons::Ok, &form_);
        openFolder(programFolder_);
        form_.close();
        return;
    }
    const platform::SpecialFolders folders = platform::SpecialFolders::forUser(dirs_);
    // The whole program folder gets deleted below, so running from the desktop would take the
    // user's own files with it. Unlike the incomplete case, the window stays open here.
    if (isDesktopFolder(programFolder_, folders.desktop)) {
        forms::showMessageBox(kErrorCaption, kOnDesktopText, MessageIcon::Error, MessageButtons::Ok,
                              &form_);
        return;
    }
    setCaption(kWorkingCaption);
    // The main program has to end before its folder goes, since while running it can write new
    // files there.
    killMainProgram();
    killMainProgram();
    deleteTree(programFolder_);
    deleteRegistryEntries(dirs_);
    deleteShortcuts(folders);
    deleteIcon(dirs_);
    deleteLocalCatalogueData(dirs_);
    deleteSessionFonts(dirs_);
    deleteRuntimeFiles(dirs_);
    setCaption(kDoneCaption);
    // The second attempt is made only if the first returns false. If both do, the window stays
    // open under the final caption.
    if (deleteOwnExecutable(executable_) || deleteOwnExecutable(executable_)) {
        form_.close();
    }
}

}  // namespace zandrel::uninstall
