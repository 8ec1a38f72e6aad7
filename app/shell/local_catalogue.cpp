/*
 * Starts the catalogue server as a child process, learns from its output where it listens, and
 * ends it again. forProgramFolder gathers the options; start makes a key, launches the server with
 * it and blocks until the port and key page have been read or the time limit has passed. The
 * process id, port, key and page describe one running server: start fills them step by step, and
 * stop clears them together. A failed start goes back through stop once a child exists, so start
 * may be called again.
 */
#include "app/shell/local_catalogue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "common/font_store.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/unique_fd.h"
#include "platform/process.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {

constexpr std::string_view kSiteFolder = "catalogue";
constexpr std::string_view kLoginHostPrefix = "login";
// A guard against a server that hangs before it listens, not a measure of its speed.
constexpr auto kStartLimit = std::chrono::seconds(10);

// The server prints "127.0.0.1:PORT" on a line once it listens, then the path of its key
// page on the next; gives the port (0 when it did not say) and sets the page.
int waitUntilListening(int fd, std::string& page) {
    // One deadline covers the whole wait: each poll gets only the time left, so output that
    // trickles in cannot stretch the limit.
    const auto giveUp = std::chrono::steady_clock::now() + kStartLimit;
    std::string line;
    // The second newline is needed too, as a read may end in the middle of the page path.
    const auto twoLines = [&] {
        const std::size_t first = line.find('\n');
        return first != std::string::npos && line.find('\n', first + 1) != std::string::npos;
    };
    while (!twoLines()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            giveUp - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The time left is tested first, because poll takes a negative timeout as waiting without
        // end.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return 0;
        }
        char buffer[64];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // Zero means the server closed its output, for instance by ending before it listened.
        if (count <= 0) {
            return 0;
        }
        line.append(buffer, static_cast<std::size_t>(count));
    }
    constexpr std::string_view kPrefix = "127.0.0.1:";
    if (line.rfind(kPrefix, 0) != 0) {
        return 0;
    }
    const std::size_t pageStart = line.find('\n') + 1;
    page = line.substr(pageStart, line.find('\n', pageStart) - pageStart);
    // atoi stops at the newline; text without digits gives 0, and a number such as 70000 is turned
    // into 0 below.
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
    // Both ".example.com" and "example.com" give "login.example.com".
    options.loginHost = std::string(kLoginHostPrefix) +
                        (loginDomainSuffix.substr(0, 1) == "." ? "" : ".") +
                        std::string(loginDomainSuffix);
    options.previewRoots = {platform::SpecialFolders::forUser(dirs).systemFonts,
                            FontStore{programFolder}.storeFolder()};
    return options;
}

// Tells only that some listener accepts, not whose it is.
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
    // A running server is kept as it is, and the new options are ignored.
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
                                          options.loginHost,
                                          "--key-page"};
    for (const std::string& root : options.previewRoots) {
        arguments.insert(arguments.end(), {"--preview-root", root});
    }
    // The key goes by the environment, which only this user can read, not by the command
    // line, which every user can.
    std::error_code ec;
    platform::OwnedChild child = platform::startOwnedChild(
        arguments, std::string(names::kCatalogueKeyVariable) + "=" + key, ec);
    if (child.pid < 0) {
        return false;
    }
    // Stored before the wait, so that stop() can end a server that never reports its port.
    pid_ = child.pid;
    port_ = waitUntilListening(child.output.get(), browserPage_);
    child.output.reset();
    if (port_ == 0) {
        stop();
        return false;
    }
    // Set only on success: after a failed start key() is empty.
    key_ = key;
    return true;
}

std::string LocalCatalogue::base() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LocalCatalogue::stop() {
    // Makes a repeated call harmless, such as the destructor's after a failed start.
    if (pid_ <= 0) {
        return;
    }
    platform::endOwnedChild(pid_);
    pid_ = -1;
    port_ = 0;
    key_.clear();
    // The server took its page along.
    browserPage_.clear();
}

}  // namespace zandrel::shell
