/*
 * Runs the built server as a child process on a port that the kernel picks, for tests that speak
 * HTTP to it. The constructor hands over a key in the environment, then waits for the first line
 * of the server's standard output, which names the port, so a test can send requests as soon as it
 * returns. keyCookie() turns that key into the cookie that rawGet() can send. The destructor ends
 * the child and waits for it.
 */
#include "tests/catalogue/running_catalogue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "common/names.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_xdg.h"

extern char** environ;

namespace zandrel::test {
namespace {

// The 20 s limit only guards against a server that never starts.
std::string readFirstLine(int fd) {
    // The line may arrive in pieces, so reading goes on until a newline. A timeout, an error or a
    // server that exits gives back what came so far, perhaps nothing; the constructor tells
    // failure by the missing address.
    std::string line;
    while (line.find('\n') == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        char buffer[64];
        if (poll(&ready, 1, 20000) <= 0) {
            break;
        }
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        line.append(buffer, static_cast<size_t>(count));
    }
    return line;
}

}  // namespace

RunningCatalogue::RunningCatalogue(const std::string& dataFolder,
                                   const std::vector<std::string>& previewRoots,
                                   const std::vector<std::string>& extraArguments,
                                   const std::vector<std::string>& wrapper) {
    // The server ends with the test process even when that one dies: an orphan would keep
    // the test runner's output pipe open, and the runner waits for it. Its errors (and
    // sanitizer reports) go where the test's go.
    std::vector<std::string> arguments = {
        "/usr/bin/setpriv",           "--pdeathsig", "TERM",    "--",
        binPath("zandrel-catalogue"), "--port",      "0",       "--root",
        binPath("catalogue"),         "--data",      dataFolder};
    for (const std::string& root : previewRoots) {
        arguments.insert(arguments.end(), {"--preview-root", root});
    }
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
    // These pointers lead into the strings of arguments, so that vector must not change from here
    // until the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the server; the copy that dup2 makes as its
    // standard output stays open.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    static int started = 0;
    key_ = "test-key-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    std::vector<std::string> variables = {std::string(names::kCatalogueKeyVariable) + "=" + key_};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, a server that died silently would never give end of file, and
    // the read would sit out its whole time limit.
    close(pipeEnds[1]);
    const std::string line = failed == 0 ? readFirstLine(pipeEnds[0]) : "";
    close(pipeEnds[0]);
    if (line.rfind("127.0.0.1:", 0) != 0) {
        throw std::runtime_error("the catalogue server did not start: " + line);
    }
    port_ = std::stoi(line.substr(10));
}

RunningCatalogue::~RunningCatalogue() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string RunningCatalogue::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string RunningCatalogue::keyCookie() const {
    return std::string(names::kCatalogueKeyCookie) + "=" + key_;
}

std::string rawGet(int port, const std::string& target, const std::string& cookie) {
    const int fd = connectToLoopback(port);
    if (fd < 0) {
        return {};
    }
    // "Connection: close" has the server end the stream after its answer, which is what ends the
    // read loop below.
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nConnection: close\r\n" + (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
    std::string response;
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(fd, buffer, sizeof buffer)) > 0) {
            response.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    return response;
}

}  // namespace zandrel::test
