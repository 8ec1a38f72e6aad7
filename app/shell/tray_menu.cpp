#include "app/shell/tray_menu.h"

#include <charconv>
#include <string_view>

#include "common/text_pieces.h"

namespace zandrel::shell {
namespace {

// Format version "1", then eleven lines per item: nesting level, the caption twice, command
// id, hint, shortcut key, Ctrl, Shift, separator, checked, disabled.
constexpr std::string_view kDefinition =
    "1\n"
    "0\n托盘菜单\n托盘菜单\n20000\n\n\n0\n0\n0\n0\n0\n"
    "1\n显示窗口\n显示窗口\n20001\n\n\n0\n0\n0\n0\n0\n"
    "1\n软件设置\n软件设置\n20002\n\n\n0\n0\n0\n0\n0\n"
    "1\nZandrel官网\nZandrel官网\n20004\n\n\n0\n0\n0\n0\n0\n"
    "1\n关闭软件\n关闭软件\n20003\n\n\n0\n0\n0\n0\n0";

constexpr size_t kLinesPerItem = 11;

bool parseNumber(std::string_view text, int& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool rg_TuoPanCaiChanLei::build() {
    return build(std::string(kDefinition));
}

bool rg_TuoPanCaiChanLei::build(const std::string& definition) {
    popup_.clear();
    std::vector<std::string_view> lines = splitAt(definition, "\n");
    if (lines.size() > 1 && lines.back().empty()) {
        lines.pop_back();  // a closing line feed
    }
    if (lines.empty() || lines.front() != "1" || (lines.size() - 1) % kLinesPerItem != 0) {
        return false;
    }
    // Only the first top-level item's popup is ever opened; the hint, shortcut and flag
    // lines are not shown by a tray popup.
    int topLevelItems = 0;
    std::vector<forms::TrayMenuItem> popup;
    for (size_t first = 1; first < lines.size(); first += kLinesPerItem) {
        int level = 0;
        int command = 0;
        if (!parseNumber(lines[first], level) || !parseNumber(lines[first + 3], command)) {
            return false;
        }
        if (level == 0) {
            ++topLevelItems;
        } else if (level == 1 && topLevelItems == 1) {
            popup.push_back({std::string(lines[first + 1]), command});
        } else if (level != 1 || topLevelItems == 0) {
            return false;
        }
    }
    popup_ = std::move(popup);
    return topLevelItems > 0;
}

}  // namespace zandrel::shell
