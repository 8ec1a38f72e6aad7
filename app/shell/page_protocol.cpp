/*
 * Turns a page's call into work on the window or the fonts, and sends results back as calls of the
 * page's own functions. The first argument of a call names a command; a table gives its handler
 * and how many arguments it takes, and the dispatcher shapes the list to that count before the
 * handler runs. Font work goes through a set of replaceable functions, window and settings work
 * straight to the window. Answers leave through one send function.
 */
#include "app/shell/page_protocol.h"

#include <algorithm>

#include "app/pipeline/font_processing.h"
#include "app/shell/main_window.h"
#include "common/names.h"

namespace zandrel::shell {

// The run's stop token travels with the row, so rows of a stopped run can be told from current
// ones; the other answers pass an empty token and belong to no run.
void PageAnswers::fontRow(const std::string& faceName, const std::string& path,
                          std::stop_token run) const {
    send_("vudiviv.zitishow", {faceName, path}, std::move(run));
}

// The outcome goes as the text "1" or "0", with the token handed back beside it.
void PageAnswers::deletionResult(bool deleted, const std::string& token) const {
    send_("vudiviv.deljieguo", {deleted ? "1" : "0", token}, {});
}

void PageAnswers::settingsText(const std::string& text) const {
    send_("vudiviv.peizhihuifu", {text}, {});
}

void PageAnswers::referral(const std::string& id) const {
    send_("vudiviv.xiepeizhi", {"kxun", id}, {});
}

// Each entry holds the command's name, the number of arguments after the name, and the handler.
// Handlers index their arguments unchecked, so the number must cover the highest index a handler
// reads.
const PageProtocol::Command PageProtocol::kCommands[] = {
    {"nopen", 1, &PageProtocol::openPage},
    {"nlogin", 0, &PageProtocol::openLogin},
    {"ngohome", 0, &PageProtocol::openHome},
    {"zitiguanli", 1, &PageProtocol::listFonts},
    {"delziti", 2, &PageProtocol::deleteFont},
    {"wopen", 1, &PageProtocol::openInBrowser},
    {"glrun", 0, &PageProtocol::restartElevated},
    {"xiepeizhi", 2, &PageProtocol::writeSetting},
    {"guanbi", 1, &PageProtocol::closeWithMessage},
    {"getpeizhi", 0, &PageProtocol::readSettings},
    {"showdev", 0, &PageProtocol::showDeveloperButton},
    {"nzian", 2, &PageProtocol::downloadFonts},
    {"zhunbeixiazai", 0, &PageProtocol::expectDownload},
};

// The functions hold the fonts object by reference, so it must outlive every copy of them.
PageProtocol::FontWork PageProtocol::fontWorkOf(pipeline::rg_KXZiTiChuLiLei& fonts) {
    return {
        .inventory = [&fonts](const std::string& category) { fonts.startFontInventory(category); },
        .deleteFont = [&fonts](const std::string& path,
                               const std::string& token) { fonts.deleteFontFile(path, token); },
        .queueDownload = [&fonts](
                             const std::string& url,
                             const std::string& extra) { fonts.QueueFontDownload(url, extra); },
        .expectDownload = [&fonts] { fonts.expectDownload(); },
    };
}

PageProtocol::PageProtocol(rg_WoDeZhuChuangKou& window, FontWork fonts)
    : window_(window), fonts_(std::move(fonts)) {}

void PageProtocol::DispatchPageCommand(const std::string& function,
                                       const std::vector<std::string>& args) {
    // The list must not be empty, since its first text is read as the command's name below.
    if (function != names::kPageFunction || args.empty() || !window_.form().exists()) {
        return;
    }
    for (const Command& command : kCommands) {
        if (command.name == args[0]) {
            // Arguments beyond the command's count are left out and missing ones become empty
            // texts: "delziti" with one path gives that path and "", with three texts only the
            // first two.
            Arguments given(args.begin() + 1,
                            args.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(args.size(), command.arguments + 1)));
            given.resize(command.arguments);
            (this->*command.handle)(given);
            return;
        }
    }
}

void PageProtocol::openPage(const Arguments& args) {
    window_.NavigateView(args[0]);
}

void PageProtocol::openLogin(const Arguments&) {
    window_.SelectTab(kTabPersonal);
}

void PageProtocol::openHome(const Arguments&) {
    window_.SelectTab(kTabAll);
}

void PageProtocol::listFonts(const Arguments& args) {
    // An unset function makes the command do nothing; calling an empty std::function would throw.
    if (fonts_.inventory) {
        fonts_.inventory(args[0]);
    }
}

void PageProtocol::deleteFont(const Arguments& args) {
    if (fonts_.deleteFont) {
        fonts_.deleteFont(args[0], args[1]);
    }
}

void PageProtocol::openInBrowser(const Arguments& args) {
    // An address that fails this test is dropped without an answer to the page.
    if (isWebAddress(args[0])) {
        window_.OpenInWebBrowser(args[0]);
    }
}

void PageProtocol::restartElevated(const Arguments&) {
    window_.restartElevated();
}

void PageProtocol::writeSetting(const Arguments& args) {
    window_.settings().handleXiepeizhi(args[0], args[1]);
}

void PageProtocol::closeWithMessage(const Arguments& args) {
    window_.showMessageAndClose(args[0]);
}

void PageProtocol::readSettings(const Arguments&) {
    window_.answers().settingsText(window_.settings().handleGetpeizhi());
}

void PageProtocol::showDeveloperButton(const Arguments&) {
    window_.showDeveloperButton();
}

void PageProtocol::downloadFonts(const Arguments& args) {
    if (fonts_.queueDownload) {
        fonts_.queueDownload(args[0], args[1]);
    }
}

void PageProtocol::expectDownload(const Arguments&) {
    if (fonts_.expectDownload) {
        fonts_.expectDownload();
    }
}

}  // namespace zandrel::shell
