#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/pipeline/font_processing.h"
#include "app/shell/binding_table.h"
#include "app/shell/local_catalogue.h"
#include "app/shell/main_window.h"
#include "app/shell/page_protocol.h"
#include "platform/single_instance.h"

namespace zandrel::shell {

// The start-up object: owns the main window and runs the start sequence.
class rg_QiDongLei {
public:
    explicit rg_QiDongLei(std::string programFolder);
    ~rg_QiDongLei();

    // The one start-up object of the process, while it exists.
    static rg_QiDongLei* instance();

    // Binds the helper library, takes the single-instance lock and shows the main window.
    // Returns false when another instance runs. Throws StartupError.
    // A start at login (atLogin: the "AutoRun" of the start-at-login entry) that finds the
    // recovery program running, started by the same login, waits for it to end, a while at
    // most, instead of ending: the login then has both the fonts and the window.
    bool start(bool atLogin = false);
    // Runs the window loop until the main window is gone.
    void run();

    rg_WoDeZhuChuangKou& window() { return window_; }
    const BoundFunctions& functions() const { return functions_; }

private:
    void connectPipeline();
    void connectPage();

    std::string programFolder_;
    LocalCatalogue catalogue_;  // outlives the window that shows it
    rg_WoDeZhuChuangKou window_;
    BoundFunctions functions_;
    std::optional<platform::SingleInstanceLock> lock_;
    // Goes first at exit: its workers stop before the window they report to.
    std::unique_ptr<pipeline::rg_KXZiTiChuLiLei> pipeline_;
    std::unique_ptr<PageProtocol> protocol_;  // made once the window's view exists
};

}  // namespace zandrel::shell
