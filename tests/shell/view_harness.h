/*
 * Serves test pages over HTTP from a thread of its own, logs what the web engine asks for, and
 * waits for a page to show an expected value. A test sets pages on the server, points a view at
 * its base address, then checks the page or the log. The log is written on the server's threads
 * and read on the test's, so lock_ guards it.
 */
#pragma once

#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/main_window.h"
#include "tests/shell/catalogue_web_view.h"
#include "tests/shell/stand_in_browser.h"
#include "tests/support/main_loop.h"
#include "tests/support/page_script.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {

// A catalogue site on 127.0.0.1 whose pages the test sets, recording every request.
class CatalogueServer {
public:
    CatalogueServer() {
        server_.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                std::lock_guard guard(lock_);
                std::string target = request.path;
                // The path carries no query, so a request with one is logged by its full target:
                // "/a?b=1" stays whole.
                if (!request.params.empty()) {
                    target = request.target;
                }
                requests_.push_back(request.get_header_value("Host") + target);
                // Unhandled passes the request on to the page handlers, so a path without a page
                // is logged too.
                return httplib::Server::HandlerResponse::Unhandled;
            });
        // One request per connection: no connection of the web engine's lies idle in a
        // worker, so stopping never waits out the keep-alive timeout.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the backlog until accepted.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CatalogueServer() {
        // The stop makes the listening call return; without it the join would wait forever.
        server_.stop();
        thread_.join();
    }

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::vector<std::string> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }
    // Matches the whole entry, such as host() + "/a". It searches a copy, because lock_ is not
    // recursive.
    bool requested(const std::string& hostAndTarget) {
        for (const std::string& request : requests()) {
            if (request == hostAndTarget) {
                return true;
            }
        }
        return false;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    void page(const std::string& path, const std::string& html) {
        server_.Get(path, [html](const httplib::Request&, httplib::Response& response) {
            response.set_content(html, "text/html; charset=utf-8");
        });
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> requests_;
};

inline bool pageSays(WebKitWebView* view, const std::string& expression,
                     const std::string& expected) {
    return pumpUntil([&] { return evaluate(view, expression) == expected; });
}

}  // namespace zandrel::test
