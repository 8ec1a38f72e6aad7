#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::pipeline {
class rg_KXZiTiChuLiLei;
}

namespace zandrel::shell {

class rg_WoDeZhuChuangKou;

// The page's answers: the one place that names the functions of the page's object vudiviv.
// Each sender quotes its texts through the page call it hands to send.
class PageAnswers {
public:
    // A page call (function, texts, stop) as the bridge runs it; any thread.
    using Send = std::function<void(const std::string& function,
                                    const std::vector<std::string>& args, std::stop_token stop)>;

    explicit PageAnswers(Send send) : send_(std::move(send)) {}

    // A row of the font management list; dropped if the run is stopped before it goes.
    void fontRow(const std::string& faceName, const std::string& path, std::stop_token run) const;
    // The answer to delziti: '1' deleted, '0' not, and the page's token.
    void deletionResult(bool deleted, const std::string& token) const;
    // The answer to getpeizhi: the settings as "rwlico=…|guanbifs=…|kaijiqidon=…".
    void settingsText(const std::string& text) const;
    // Hands the page the referral id of the setup (the personal tab's kxun setting).
    void referral(const std::string& id) const;

private:
    Send send_;
};

// The page's commands: what a call of the script function verarazod asks of the program,
// one row of kCommands and one method each; answers go through the window's PageAnswers.
// Main thread.
class PageProtocol {
public:
    // Where the font commands lead: the pipeline's methods in the program, recorders in tests.
    struct FontWork {
        std::function<void(const std::string& category)> inventory;
        std::function<void(const std::string& path, const std::string& token)> deleteFont;
        std::function<void(const std::string& url, const std::string& extra)> queueDownload;
        std::function<void()> expectDownload;
    };
    static FontWork fontWorkOf(pipeline::rg_KXZiTiChuLiLei& fonts);

    PageProtocol(rg_WoDeZhuChuangKou& window, FontWork fonts);

    // The function name and the texts of one call from the page: does nothing unless the
    // function is the page function and argument 0 a command of the table (exact case). A
    // command gets its table's number of arguments, the missing ones empty.
    void DispatchPageCommand(const std::string& function, const std::vector<std::string>& args);

private:
    using Arguments = std::vector<std::string>;
    struct Command {
        std::string_view name;
        std::size_t arguments;
        void (PageProtocol::*handle)(const Arguments& args);
    };
    static const Command kCommands[];

    void openPage(const Arguments& args);
    void openLogin(const Arguments& args);
    void openHome(const Arguments& args);
    void listFonts(const Arguments& args);
    void deleteFont(const Arguments& args);
    void openInBrowser(const Arguments& args);
    void restartElevated(const Arguments& args);
    void writeSetting(const Arguments& args);
    void closeWithMessage(const Arguments& args);
    void readSettings(const Arguments& args);
    void showDeveloperButton(const Arguments& args);
    void downloadFonts(const Arguments& args);
    void expectDownload(const Arguments& args);

    rg_WoDeZhuChuangKou& window_;
    FontWork fonts_;
};

}  // namespace zandrel::shell
