#pragma once

#include <memory>
#include <string>

#include "platform/notification.h"
#include "platform/user_dirs.h"

namespace zandrel::recovery {

inline constexpr int kDesignWidth = 379;
inline constexpr int kDesignHeight = 71;

// The program's window. It is never shown: its creation runs the whole recovery with the
// tray icon present, then destroys the window again.
class rg_WoDeZhuChuangKou {
public:
    rg_WoDeZhuChuangKou(platform::UserDirs dirs, std::string executable);
    ~rg_WoDeZhuChuangKou();
    rg_WoDeZhuChuangKou(const rg_WoDeZhuChuangKou&) = delete;
    rg_WoDeZhuChuangKou& operator=(const rg_WoDeZhuChuangKou&) = delete;

    void setCaption(const std::string& caption);
    // Creates the window and its label when the toolkit has a display and runs the creation
    // handler; without a display the work runs all the same. Returns once the window is gone.
    void create();

private:
    void handleCreated();
    void showMessage(const std::string& message);

    struct Widgets;
    std::unique_ptr<Widgets> widgets_;
    platform::UserDirs dirs_;
    std::string executable_;
    std::string caption_ = "Zandrel已安装字体恢复程序";
    std::unique_ptr<platform::NotificationService> notifications_;  // set once connected
};

}  // namespace zandrel::recovery
