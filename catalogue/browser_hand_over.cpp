/*
 * Opens the site in the user's browser through a key page and stops the server when requests
 * cease. The server's logger stamps the time of each request, and a watcher thread started by open
 * compares it with the idle limit. The same thread removes the page after its lifetime; the
 * destructor ends and joins the thread, then removes whatever page is left.
 */
#include "catalogue/browser_hand_over.h"

#include "platform/process.h"

namespace zandrel::catalogue {
namespace {

// Long enough for a browser that is still starting to load the page.
constexpr auto kPageLifetime = std::chrono::minutes(2);
constexpr auto kIdleLimit = std::chrono::minutes(30);
constexpr char kBrowserOpener[] = "/usr/bin/xdg-open";

}  // namespace

// Starting the idle clock here means a server that no browser ever reaches also stops after the
// limit.
BrowserHandOver::BrowserHandOver(httplib::Server& server, const ServerConfig& config)
    : server_(server), config_(config), lastRequest_(Clock::now().time_since_epoch().count()) {
    server_.set_logger([this](const httplib::Request&, const httplib::Response&) {
        lastRequest_ = Clock::now().time_since_epoch().count();
    });
}

BrowserHandOver::~BrowserHandOver() {
    {
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    removePage();
}

bool BrowserHandOver::open() {
    page_.emplace("http://127.0.0.1:" + std::to_string(config_.port), config_.key);
    std::error_code ec;
    if (page_->path().empty() ||
        platform::startDetached({kBrowserOpener, "file://" + page_->path()}, ec) < 0) {
        return false;
    }
    watcher_ = std::thread(&BrowserHandOver::watch, this);
    return true;
}

void BrowserHandOver::watch() {
    const Clock::time_point opened = Clock::now();
    std::unique_lock guard(lock_);
    while (!ending_) {
        // Waking every five seconds bounds how late either limit is noticed.
        wake_.wait_for(guard, std::chrono::seconds(5));
        const Clock::time_point now = Clock::now();
        if (now - opened >= kPageLifetime) {
            removePage();
        }
        if (now - Clock::time_point(Clock::duration(lastRequest_.load())) >= kIdleLimit) {
            server_.stop();
            return;
        }
    }
}

void BrowserHandOver::removePage() {
    page_.reset();
}

}  // namespace zandrel::catalogue
