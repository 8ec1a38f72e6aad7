#include "catalogue/server_key_page.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/key_page.h"

namespace zandrel::catalogue {
namespace {

// What the signal handler removes: plain buffers, as a handler may only read memory and
// make async-signal-safe calls.
char gPage[PATH_MAX];
char gFolder[PATH_MAX];
volatile sig_atomic_t gArmed = 0;
std::atomic_flag gEnding = ATOMIC_FLAG_INIT;
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void removePageAndEnd(int signal) {
    // A second signal, on another thread, leaves the end to the first: with the default
    // action it would end the process before the folder has gone.
    if (gEnding.test_and_set()) {
        return;
    }
    if (gArmed != 0) {
        ::unlink(gPage);
        ::rmdir(gFolder);
    }
    // Blocked on this thread until the handler returns; then it ends the process as it
    // would have without us.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

void watchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = removePageAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEndingSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : kEndingSignals) {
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
