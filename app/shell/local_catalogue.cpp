#include "app/shell/local_catalogue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "common/font_store.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {

constexpr std::string_view kServerProgram = "zandrel-catalogue";
constexpr std::string_view kSiteFolder = "catalogue";
constexpr std::string_view kLoginHostPrefix = "login";
// A guard against a server that hangs before it listens, not a measure of its speed.
constexpr auto kStartLimit = std::chrono::seconds(10);

// The server prints "127.0.0.1:PORT" on a line once it listens.
bool waitUntilListening(int fd) {
    const auto giveUp = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[64];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    return line.rfind("127.0.0.1:", 0) == 0;
}

}  // namespace

LocalCatalogue::Options LocalCatalogue::forProgramFolder(const std::string& programFolder,
                                                         std::string_view loginDomainSuffix) {
    const std::string_view address = names::kDefaultCatalogueAddress;
    const std::string_view port = address.substr(address.rfind(':') + 1);
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    Options options;
    options.programFolder = programFolder;
    options.port = std::atoi(std::string(port).c_str());
    options.dataFolder = joinPath(dirs.dataHome, names::kLocalCatalogueData);
    options.loginHost = std::string(kLoginHostPrefix) +
                        (loginDomainSuffix.substr(0, 1) == "." ? "" : ".") +
                        std::string(loginDomainSuffix);
    options.previewRoots = {platform::SpecialFolders::forUser(dirs).systemFonts,
                            FontStore{programFolder}.storeFolder()};
    return options;
}

bool LocalCatalogue::somethingAnswers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answered;
}

LocalCatalogue::~LocalCatalogue() {
    stop();
}

bool LocalCatalogue::start(const Options& options) {
    if (pid_ > 0) {
        return true;
    }
    if (somethingAnswers(options.port)) {
        return false;
    }
    std::vector<std::string> arguments = {joinPath(options.programFolder, kServerProgram),
                                          "--port",
                                          std::to_string(options.port),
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
        execv(argv[0], argv.data());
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
    const bool listening = waitUntilListening(ready[0]);
    close(ready[0]);
    if (!listening) {
        stop();
    }
    return listening;
}

void LocalCatalogue::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace zandrel::shell
