#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/server_key_page.h"
#include "catalogue/site_server.h"

namespace zandrel::catalogue {

// The web-site launcher's side of the server: hands the key to the user's default web
// browser without showing it to anyone else, and ends the server once it sits idle.
// The key goes into a page in a folder only the user can read; the browser opens that
// page, which posts the key to /yaoshi. Neither the browser's command line nor any
// address carries it.
class BrowserHandOver {
public:
    BrowserHandOver(httplib::Server& server, const ServerConfig& config);
    ~BrowserHandOver();
    BrowserHandOver(const BrowserHandOver&) = delete;
    BrowserHandOver& operator=(const BrowserHandOver&) = delete;

    // Writes the page and starts the browser on it. False when either fails.
    bool open();

private:
    using Clock = std::chrono::steady_clock;
    void watch();
    void removePage();

    httplib::Server& server_;
    const ServerConfig config_;
    std::optional<ServerKeyPage> page_;
    std::atomic<Clock::rep> lastRequest_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread watcher_;
};

}  // namespace zandrel::catalogue
