#include "catalogue/server_key_page.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "common/key_page.h"

namespace zandrel::catalogue {
namespace {

// What the signal handler removes: plain buffers, as a handler may only read memory and
// make async-signal-safe calls.
char gPage[PATH_MAX];
char gFolder[PATH_MAX];
volatile sig_atomic_t gArmed = 0;

extern "C" void removePageAndEnd(int signal) {
    if (gArmed != 0) {
        ::unlink(gPage);
        ::rmdir(gFolder);
    }
    // The handler was reset to the default on entry: the signal, pending until the handler
    // returns, ends the process as it would have without us.
    ::raise(signal);
}

void watchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = removePageAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

ServerKeyPage::ServerKeyPage(const std::string& origin, const std::string& key)
    : path_(writeKeyPage(origin, key)) {
    const std::string folder = path_.substr(0, path_.rfind('/'));
    if (path_.empty() || path_.size() >= sizeof gPage) {
        return;
    }
    std::memcpy(gPage, path_.c_str(), path_.size() + 1);
    std::memcpy(gFolder, folder.c_str(), folder.size() + 1);
    gArmed = 1;
    watchTerminationSignals();
}

ServerKeyPage::~ServerKeyPage() {
    gArmed = 0;
    removeKeyPage(path_);
}

}  // namespace zandrel::catalogue
