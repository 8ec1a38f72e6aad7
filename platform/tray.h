#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::forms {

// Mouse events on the icon, as the programs react to them.
enum class TrayClick { Left = 1, DoubleLeft = 2, Right = 3 };

struct TrayArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct TrayMenuItem {
    std::string text;
    int command = 0;
};

// One notification-area icon: an XEmbed icon, or a StatusNotifierItem on desktops whose panels
// host only those. The toolkit side is hidden behind this header.
class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Shows the icon (an embedded picture name such as "500.png") with its tooltip, or
    // replaces the picture and tooltip of the one shown. A picture that cannot be loaded
    // removes the icon instead.
    void show(const std::string& picture, const std::string& tooltip);
    void remove();
    bool isShown() const;
    // Whether the desktop has anything that can host an icon: an X notification area or a
    // StatusNotifierItem watcher.
    static bool hostPresent();
    // Whether a notification area holds the icon, and where it shows it on the screen.
    bool isEmbedded() const;
    std::optional<TrayArea> screenArea() const;

    // Opens a popup menu at a screen position; the chosen command goes to onCommand.
    void popupMenu(const std::vector<TrayMenuItem>& items, int x, int y);

    std::function<void(TrayClick, int x, int y)> onClick;  // screen position of the pointer
    std::function<void(int command)> onCommand;
    // The menu for panels that draw it themselves (StatusNotifierItem hosts with dbusmenu),
    // asked for whenever such a panel reads it; the choice goes to onCommand as well.
    std::function<std::vector<TrayMenuItem>()> menuItems;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zandrel::forms
