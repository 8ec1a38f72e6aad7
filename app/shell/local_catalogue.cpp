#include "app/shell/local_catalogue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "common/font_store.h"
#include "common/key_page.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/unique_fd.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

extern char** environ;

namespace zandrel::shell {
namespace {

constexpr std::string_view kSiteFolder = "catalogue";
constexpr std::string_view kLoginHostPrefix = "login";
// A guard against a server that hangs before it listens, not a measure of its speed.
constexpr auto kStartLimit = std::chrono::seconds(10);

// The server prints "127.0.0.1:PORT" on a line once it listens; gives the port, or 0.
int waitUntilListening(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return 0;
        }
        char buffer[64];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return 0;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    constexpr std::string_view kPrefix = "127.0.0.1:";
    if (line.rfind(kPrefix, 0) != 0) {
        return 0;
    }
    const int port = std::atoi(line.c_str() + kPrefix.size());
    return port > 0 && port < 65536 ? port : 0;
}

// 32 bytes of the kernel's randomness as hex digits; empty when there are none.
std::string newKey() {
    unsigned char bytes[32];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        return {};
    }
    return hexText(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

LocalCatalogue::Options LocalCatalogue::forProgramFolder(const std::string& programFolder,
                                                         std::string_view loginDomainSuffix) {
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    Options options;
    options.programFolder = programFolder;
    options.dataFolder = joinPath(dirs.dataHome, names::kLocalCatalogueData);
    options.loginHost = std::string(kLoginHostPrefix) +
                        (loginDomainSuffix.substr(0, 1) == "." ? "" : ".") +
                        std::string(loginDomainSuffix);
    options.previewRoots = {platform::SpecialFolders::forUser(dirs).systemFonts,
                            FontStore{programFolder}.storeFolder()};
    return options;
}

bool LocalCatalogue::somethingAnswers(int port) {
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

LocalCatalogue::~LocalCatalogue() {
    stop();
}

bool LocalCatalogue::start(const Options& options) {
    if (pid_ > 0) {
        return true;
    }
    const std::string key = newKey();
    if (key.empty()) {
        return false;
    }
    std::vector<std::string> arguments = {joinPath(options.programFolder, names::kCatalogueServer),
                                          "--port",
                                          "0",
                                          "--root",
                                          joinPath(options.programFolder, kSiteFolder),
                                          "--data",
                                          options.dataFolder,
                                          "--login-host",
                                          options.loginHost};
    for (const std::string& root : options.previewRoots) {
        arguments.insert(arguments.end(), {"--preview-root", root});
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The key goes by the environment, which only this user can read, not by the command
    // line, which every user can.
    const std::string assignment = std::string(names::kCatalogueKeyVariable) + "=";
    std::vector<std::string> variables = {assignment + key};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind(assignment, 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return false;
    }
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent has other threads.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);
        }
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &standard, nullptr);
        dup2(nothing, STDIN_FILENO);
        dup2(ready[1], STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        close_range(3, ~0U, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ready[1]);
    if (nothing >= 0) {
        close(nothing);
    }
    if (child < 0) {
        close(ready[0]);
        return false;
    }
    pid_ = child;
    port_ = waitUntilListening(ready[0]);
    close(ready[0]);
    if (port_ == 0) {
        stop();
        return false;
    }
    key_ = key;
    const std::string origin = base();
    browserPage_ = writeKeyPage(origin.substr(0, origin.size() - 1), key_);
    return true;
}

std::string LocalCatalogue::base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LocalCatalogue::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    port_ = 0;
    key_.clear();
    removeKeyPage(browserPage_);
    browserPage_.clear();
}

}  // namespace zandrel::shell
