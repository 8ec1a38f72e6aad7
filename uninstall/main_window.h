#pragma once

#include <string>

#include "platform/forms.h"
#include "platform/user_dirs.h"

namespace zandrel::uninstall {

// Numeric ids of the window's controls.
enum ControlId {
    kBackground = 100,
    kConfirmButton = 101,
    kCancelButton = 102,
};

inline constexpr int kDesignWidth = 578;
inline constexpr int kDesignHeight = 384;
inline constexpr const char* kCaption = "卸载Zandrel";

// The picture window that asks before it removes the product, and removes it.
class rg_WoDeZhuChuangKou {
public:
    // programFolder with its trailing '/'; executable: the running program's file.
    rg_WoDeZhuChuangKou(platform::UserDirs dirs, std::string programFolder, std::string executable);

    // Creates the window, always on top and without a minimise action, and shows it.
    void create();
    forms::Form& form() { return form_; }
    void setCaption(const std::string& caption);
    std::string captionText() const;

private:
    void createControls();
    void handleButtonClick(int id);
    void uninstallEverything();

    platform::UserDirs dirs_;
    std::string programFolder_;
    std::string executable_;
    forms::Form form_;
};

}  // namespace zandrel::uninstall
