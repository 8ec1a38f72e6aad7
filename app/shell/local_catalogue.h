#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::shell {

// The bundled catalogue site: the server zandrel-catalogue of the program folder, started
// for the built-in catalogue address and owned by this process. Any local user may listen
// on a loopback port, so a fixed port proves nothing: the server listens on a port the
// kernel picks, told to us alone through its output pipe, and answers only requests that
// carry the key made here and handed to it privately. It ends when this object goes, and
// when the process dies: the kernel sends it SIGTERM when the thread that started it
// ends, so start it from the main thread.
class LocalCatalogue {
public:
    struct Options {
        std::string programFolder;  // holds zandrel-catalogue and its site folder catalogue/
        std::string dataFolder;     // the site's accounts and favourites
        std::string loginHost;      // the login service's host name
        std::vector<std::string> previewRoots;  // folders the management page may preview
    };

    // The user's catalogue data folder, the login host "login" + the login domain suffix,
    // and the system fonts folder and the font store as preview roots.
    static Options forProgramFolder(const std::string& programFolder,
                                    std::string_view loginDomainSuffix);

    // True when something accepts connections on 127.0.0.1:port.
    static bool somethingAnswers(int port);

    LocalCatalogue() = default;
    ~LocalCatalogue();
    LocalCatalogue(const LocalCatalogue&) = delete;
    LocalCatalogue& operator=(const LocalCatalogue&) = delete;

    // Starts the server with a new key and waits until it listens. True when it runs.
    bool start(const Options& options);
    // The server's process id, or -1 when none of ours runs.
    pid_t pid() const { return pid_; }
    // http://127.0.0.1:PORT/ of the running server.
    std::string base() const;
    // The key its requests must carry in the key cookie (names::kCatalogueKeyCookie).
    const std::string& key() const { return key_; }
    // A page of the user's alone that hands the key to the user's web browser and goes on
    // to the catalogue: what the browser opens for the base address. The server writes it
    // and removes it when it ends. Empty when it could not be written.
    const std::string& browserPage() const { return browserPage_; }

private:
    void stop();

    pid_t pid_ = -1;
    int port_ = 0;
    std::string key_;
    std::string browserPage_;
};

}  // namespace zandrel::shell
