#pragma once

// lumvane's start-up object and main window in the benchmark's own process, with the
// window's web view, after the benchmark's title line with the core count and the load.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "app/shell/startup.h"
#include "tests/shell/catalogue_web_view.h"

namespace zandrel::bench {

// A round that cannot go on; main cleans up and says why.
struct Failed {
    std::string reason;
};

[[noreturn]] inline void fail(std::string reason) {
    throw Failed{std::move(reason)};
}

struct StartedLumvane {
    std::unique_ptr<shell::rg_QiDongLei> startup;
    WebKitWebView* view = nullptr;
    std::string error;  // why there is no view; empty when it is there
};

// lumvane's own catalogue server is started, as a user has it: it alone knows the key the
// site's pages ask for.
inline StartedLumvane startLumvane(const std::string& programFolder, const std::string& title) {
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%s, %ld cores; load average %.2f %.2f %.2f\n", title.c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);
    std::fflush(stdout);
    unsetenv("ZANDREL_CATALOGUE_URL");
    StartedLumvane started;
    started.startup = std::make_unique<shell::rg_QiDongLei>(programFolder);
    if (!started.startup->start()) {
        started.error = "lumvane did not start";
        return started;
    }
    started.view = test::webViewOf(started.startup->window());
    if (started.view == nullptr) {
        started.error = "the main window has no web view";
    }
    return started;
}

}  // namespace zandrel::bench
