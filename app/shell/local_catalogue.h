#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zandrel::shell {

// The bundled catalogue site: the server zandrel-catalogue of the program folder, started
// when nothing answers at the built-in catalogue address, and owned by this process. It
// ends when this object goes, and when the process dies: the kernel sends it SIGTERM when
// the thread that started it ends, so start it from the main thread.
class LocalCatalogue {
public:
    struct Options {
        std::string programFolder;  // holds zandrel-catalogue and its site folder catalogue/
        int port = 0;
        std::string dataFolder;                 // the site's accounts and favourites
        std::string loginHost;                  // the login service's host name
        std::vector<std::string> previewRoots;  // folders the management page may preview
    };

    // For the built-in address: its port, the user's catalogue data folder, the login host
    // "login" + the login domain suffix, and the system fonts folder and the font store as
    // preview roots.
    static Options forProgramFolder(const std::string& programFolder,
                                    std::string_view loginDomainSuffix);

    // True when something accepts connections on 127.0.0.1:port.
    static bool somethingAnswers(int port);

    LocalCatalogue() = default;
    ~LocalCatalogue();
    LocalCatalogue(const LocalCatalogue&) = delete;
    LocalCatalogue& operator=(const LocalCatalogue&) = delete;

    // Starts the server unless something answers on the port already, and waits until it
    // listens. True when a server of ours runs.
    bool start(const Options& options);
    // The server's process id, or -1 when none of ours runs.
    pid_t pid() const { return pid_; }

private:
    void stop();

    pid_t pid_ = -1;
};

}  // namespace zandrel::shell
