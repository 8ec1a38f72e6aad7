#pragma once

#include <string>
#include <vector>

#include "platform/tray.h"

namespace zandrel::shell {

// The tray menu: one top-level item "托盘菜单" whose popup holds the four commands.
class rg_TuoPanCaiChanLei {
public:
    enum Command {
        kTrayMenu = 20000,
        kShowWindow = 20001,
        kOpenSettings = 20002,
        kCloseProgram = 20003,
        kOpenWebSite = 20004,
    };

    // Builds the menu from its definition text; false when the text describes no menu.
    bool build(const std::string& definition);
    bool build();  // from the menu's own definition

    // The items of the first top-level item's popup; empty before a successful build().
    const std::vector<forms::TrayMenuItem>& popup() const { return popup_; }

private:
    std::vector<forms::TrayMenuItem> popup_;
};

}  // namespace zandrel::shell
