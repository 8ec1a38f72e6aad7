// Page commands: what the catalogue page asks of the program through `verarazod`.

#include <glib.h>

#include <cstdio>

#include "app/shell/main_window.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/elevated_start.h"
#include "platform/message_box.h"

namespace zandrel::shell {
namespace {

std::string argument(const std::vector<std::string>& args, size_t index) {
    return index < args.size() ? args[index] : std::string();
}

template <typename Handler, typename... Args>
void call(const Handler& handler, Args&&... args) {
    if (handler) {
        handler(std::forward<Args>(args)...);
    }
}

}  // namespace

void rg_WoDeZhuChuangKou::DispatchPageCommand(const std::string& function,
                                              const std::vector<std::string>& args) {
    if (function != names::kPageFunction || !form_.exists()) {
        return;
    }
    const std::string command = argument(args, 0);
    const std::string first = argument(args, 1);
    const std::string second = argument(args, 2);
    if (command == "nopen") {
        NavigateView(first);
    } else if (command == "nlogin") {
        SelectTab(kTabPersonal);
    } else if (command == "ngohome") {
        SelectTab(kTabAll);
    } else if (command == "zitiguanli") {
        call(handlers.inventory, first);
    } else if (command == "delziti") {
        call(handlers.deleteFont, first, second);
    } else if (command == "wopen") {
        if (isWebAddress(first)) {
            OpenInWebBrowser(first);
        }
    } else if (command == "glrun") {
        restartElevated();
    } else if (command == "xiepeizhi") {
        settings_.handleXiepeizhi(first, second);
    } else if (command == "guanbi") {
        showMessageAndClose(first);
    } else if (command == "getpeizhi") {
        settings_.handleGetpeizhi([this](const std::string& name, std::vector<std::string> texts) {
            RunPageCall(name, texts);
        });
    } else if (command == "showdev") {
        showDeveloperButton();
    } else if (command == "nzian") {
        call(handlers.queueDownload, first, second);
    }
}

// The new copy must not find this one still holding the lock, so it goes first; the
// window goes whether or not the copy could start, and why it did not is said on stderr.
void rg_WoDeZhuChuangKou::restartElevated() {
    call(handlers.releaseSingleInstance);
    std::error_code ec;
    if (!platform::startElevated(joinPath(programFolder_, names::kMainProgram), ec)) {
        std::fprintf(stderr, "zandrel: no copy with administrator rights: %s\n",
                     ec.message().c_str());
    }
    destroySoon();
}

void rg_WoDeZhuChuangKou::showMessageAndClose(const std::string& text) {
    forms::showMessageBox("信息:", text, forms::MessageIcon::None, forms::MessageButtons::Ok,
                          &form_);
    destroySoon();
}

// The page's call is still waiting for its answer: the window goes right after it.
void rg_WoDeZhuChuangKou::destroySoon() {
    form_.destroyLater();
}

}  // namespace zandrel::shell
