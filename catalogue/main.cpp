// zandrel-catalogue: the bundled local catalogue site, served on 127.0.0.1 only.
// Prints "127.0.0.1:PORT" on a line of its own once it accepts connections.
// Any local user can reach a loopback port, so the site answers only requests that carry
// the key it is given in $ZANDREL_CATALOGUE_KEY (see SiteServer). With --browse it makes a
// key of its own, hands it to the user's web browser through a private page, and ends
// once nobody has asked it anything for a while. With --key-page it writes such a page for
// the program that started it and prints its path on the line after the address (an empty
// line when it could not be written); the page goes when the server ends.

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/browser_hand_over.h"
#include "catalogue/connection_threads.h"
#include "catalogue/server_key_page.h"
#include "catalogue/site_server.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/user_dirs.h"

namespace {

constexpr int kDefaultPort = 47800;
constexpr std::uint64_t kDefaultCacheMiB = 2048;
constexpr std::size_t kMaxRequestBody = 64 * 1024;
// Each open connection holds a thread of its own; far more than a browser ever opens.
constexpr std::size_t kConnectionThreads = 4096;
constexpr char kUsage[] =
    "usage: zandrel-catalogue [--root DIR] [--port N] [--data DIR] [--login-host NAME]\n"
    "                         [--cache DIR] [--cache-limit MIB] [--preview-root DIR]...\n"
    "                         [--preview-package-limit KIB] [--preview-hour-limit KIB]\n"
    "                         [--browse | --key-page | search TEXT]\n"
    "  --root          the site folder (default: catalogue/ beside this program)\n"
    "  --port          the port on 127.0.0.1 (default 47800; 0 picks a free one)\n"
    "  --data          accounts, favourites and submissions\n"
    "                  (default: $XDG_DATA_HOME/zandrel-catalogue)\n"
    "  --login-host    the login service's host name (default: login.localhost)\n"
    "  --preview-root  a folder whose font files the management page may preview\n"
    "  --cache         fetched font packages (default: $XDG_CACHE_HOME/zandrel-catalogue)\n"
    "  --cache-limit   the most the cache keeps, in MiB (default 2048)\n"
    "  --preview-package-limit  the largest package a card's preview fetches unasked,\n"
    "                  in KiB (default 2048)\n"
    "  --preview-hour-limit     what previews fetch unasked in any hour, in KiB\n"
    "                  (default 65536)\n"
    "  --browse        open the site in the web browser on a port of its own; end when idle\n"
    "  --key-page      write a page that hands the key to a web browser, print its path on\n"
    "                  the line after the address; it goes when the server ends\n"
    "  search TEXT     print the families whose names or package hold TEXT (all for ''):\n"
    "                  id, source, Chinese name, English name, licence, download bytes\n"
    "The key that requests must carry is read from $ZANDREL_CATALOGUE_KEY.\n";

// httplib listens with a backlog of 5: a burst of connections, idle ones included, would
// make the kernel drop the next ones until a retry a second later. Its socket is not
// exposed, so the listening socket is found among ours and given the system's backlog.
void widenListenBacklog() {
    for (int fd = 3; fd < 64; ++fd) {
        int listening = 0;
        socklen_t length = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
            listen(fd, SOMAXCONN);
        }
    }
}

std::string programFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string exe(path, static_cast<std::size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

// One line per family, tab-separated; the sources that could not list say why on stderr.
int printSearch(const zandrel::catalogue::ServerConfig& config, const std::string& text) {
    using namespace zandrel::catalogue;
    const auto service = makeFamilyService(config.root, config.cacheFolder, config.cacheLimitBytes);
    sources::FamilyQuery query;
    query.text = text;
    query.sort =
        text.empty() ? sources::FamilyQuery::Sort::Name : sources::FamilyQuery::Sort::Relevance;
    const sources::QueryResult result = service->index().query(query);
    // A source that is there but could not list fails the search; one that is absent
    // (no npm, say) or listed what it kept (its registry unreachable) only says so.
    bool allListed = true;
    for (const sources::SourceStatus& status : service->index().status()) {
        if (status.error) {
            allListed = allListed && (status.kept || status.error->kind ==
                                                         sources::SourceError::Kind::Unavailable);
            std::cerr << "zandrel-catalogue: " << status.title << ": " << status.error->message
                      << (status.error->detail.empty() ? "" : " (" + status.error->detail + ")")
                      << "\n";
        }
    }
    for (const sources::Family& family : result.families) {
        std::cout << family.id << '\t' << family.source << '\t' << family.chineseName << '\t'
                  << family.englishName << '\t' << family.licence << '\t' << family.downloadBytes
                  << '\n';
    }
    std::cout.flush();
    return allListed && std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const zandrel::platform::UserDirs dirs = zandrel::platform::UserDirs::fromEnvironment();
    zandrel::catalogue::ServerConfig config;
    config.root = programFolder() + "/catalogue";
    config.dataFolder = zandrel::joinPath(dirs.dataHome, zandrel::names::kLocalCatalogueData);
    config.loginHost = "login.localhost";
    config.port = kDefaultPort;
    config.cacheFolder = zandrel::joinPath(dirs.cacheHome, zandrel::names::kLocalCatalogueCache);
    config.cacheLimitBytes = kDefaultCacheMiB * 1024 * 1024;
    bool browse = false;
    bool keyPage = false;
    std::optional<std::string> search;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "search" && !search) {
            search = i + 1 < argc ? argv[++i] : "";
            continue;
        }
        if (option == zandrel::names::kBrowseSwitch) {
            browse = true;
            config.port = 0;
            continue;
        }
        if (option == "--key-page") {
            keyPage = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << kUsage;
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--root") {
            config.root = value;
        } else if (option == "--port") {
            config.port = std::atoi(value.c_str());
        } else if (option == "--data") {
            config.dataFolder = value;
        } else if (option == "--login-host") {
            config.loginHost = value;
        } else if (option == "--cache") {
            config.cacheFolder = value;
        } else if (option == "--cache-limit") {
            config.cacheLimitBytes = std::strtoull(value.c_str(), nullptr, 10) * 1024 * 1024;
        } else if (option == "--preview-package-limit") {
            config.previewLimits.packageBytes = std::strtoull(value.c_str(), nullptr, 10) * 1024;
        } else if (option == "--preview-hour-limit") {
            config.previewLimits.hourBytes = std::strtoull(value.c_str(), nullptr, 10) * 1024;
        } else if (option == "--preview-root") {
            config.previewRoots.push_back(value);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    // Not left in the environment, where the programs this one starts would see it.
    const std::string keyVariable(zandrel::names::kCatalogueKeyVariable);
    if (const char* key = std::getenv(keyVariable.c_str()); key != nullptr && !browse) {
        config.key = key;
    }
    unsetenv(keyVariable.c_str());
    if (browse && keyPage) {
        std::cerr << kUsage;
        return 2;
    }
    if (search) {
        if (browse || keyPage) {
            std::cerr << kUsage;
            return 2;
        }
        return printSearch(config, *search);
    }
    try {
        if (config.key.empty()) {
            config.key = zandrel::catalogue::randomToken();
        }
    } catch (const std::exception& error) {
        std::cerr << "zandrel-catalogue: " << error.what() << "\n";
        return 1;
    }
    // A browser that goes away mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server server;
    server.set_payload_max_length(kMaxRequestBody);
    // An answer goes out as two writes, head then body: with Nagle's wait the body stays
    // back until the browser acknowledges the head, which it delays by 40 ms.
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] {
        return new zandrel::catalogue::ConnectionThreads(kConnectionThreads);
    };
    const bool bound = config.port == 0 ? (config.port = server.bind_to_any_port("127.0.0.1")) > 0
                                        : server.bind_to_port("127.0.0.1", config.port);
    if (!bound) {
        std::cerr << "zandrel-catalogue: cannot listen on 127.0.0.1:" << config.port << "\n";
        return 1;
    }
    widenListenBacklog();
    std::unique_ptr<zandrel::catalogue::SiteServer> site;
    try {
        site = std::make_unique<zandrel::catalogue::SiteServer>(config);
    } catch (const std::exception& error) {
        std::cerr << "zandrel-catalogue: " << error.what() << "\n";
        return 1;
    }
    site->install(server);
    std::optional<zandrel::catalogue::BrowserHandOver> handOver;
    if (browse) {
        handOver.emplace(server, config);
        if (!handOver->open()) {
            std::cerr << "zandrel-catalogue: cannot open the web browser\n";
            return 1;
        }
    }
    std::optional<zandrel::catalogue::ServerKeyPage> page;
    if (keyPage) {
        page.emplace("http://127.0.0.1:" + std::to_string(config.port), config.key);
    }
    std::printf("127.0.0.1:%d\n", config.port);
    if (page) {
        std::printf("%s\n", page->path().c_str());
    }
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
