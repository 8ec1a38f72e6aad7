#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zandrel::test {

// The built catalogue server (bin/zandrel-catalogue with bin/catalogue/) running on a free
// port of 127.0.0.1 for one test; ended on destruction.
class RunningCatalogue {
public:
    // extraArguments go after the usual ones (--browse, say; the key is then the server's);
    // wrapper, when given, is a program (and its arguments) that runs the server.
    explicit RunningCatalogue(const std::string& dataFolder,
                              const std::vector<std::string>& previewRoots = {},
                              const std::vector<std::string>& extraArguments = {},
                              const std::vector<std::string>& wrapper = {});
    ~RunningCatalogue();
    RunningCatalogue(const RunningCatalogue&) = delete;
    RunningCatalogue& operator=(const RunningCatalogue&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:PORT
    std::string origin() const;
    // The key the server was given, and the Cookie header that carries it.
    const std::string& key() const { return key_; }
    std::string keyCookie() const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string key_;
};

// Sends one GET request exactly as written (no normalising of the target) and gives the
// whole response: status line, headers and body.
std::string rawGet(int port, const std::string& target, const std::string& cookie = {});

}  // namespace zandrel::test
