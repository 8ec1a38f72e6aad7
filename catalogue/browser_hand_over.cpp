#include "catalogue/browser_hand_over.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "catalogue/html.h"
#include "platform/process.h"

namespace zandrel::catalogue {
namespace {

// Long enough for a browser that is still starting to load the page.
constexpr auto kPageLifetime = std::chrono::minutes(2);
constexpr auto kIdleLimit = std::chrono::minutes(30);
constexpr char kPageName[] = "zandrel.html";
constexpr char kBrowserOpener[] = "/usr/bin/xdg-open";

bool writePrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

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
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = std::string(runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp") +
                         "/zandrel-site-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        return false;
    }
    folder_ = folder;
    const std::string origin = "http://127.0.0.1:" + std::to_string(config_.port);
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Zandrel</title></head>"
        "<body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
        origin + "/yaoshi\"><input type=\"hidden\" name=\"yaoshi\" value=\"" +
        escapeHtml(config_.key) +
        "\"><button type=\"submit\">Zandrel</button></form></body></html>";
    const std::string path = folder_ + "/" + kPageName;
    std::error_code ec;
    if (!writePrivateFile(path, page) ||
        platform::startDetached({kBrowserOpener, "file://" + path}, ec) < 0) {
        return false;
    }
    watcher_ = std::thread(&BrowserHandOver::watch, this);
    return true;
}

void BrowserHandOver::watch() {
    const Clock::time_point opened = Clock::now();
    std::unique_lock guard(lock_);
    while (!ending_) {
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
    if (!folder_.empty()) {
        ::unlink((folder_ + "/" + kPageName).c_str());
        ::rmdir(folder_.c_str());
    }
}

}  // namespace zandrel::catalogue
