#include "app/shell/local_catalogue.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/names.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using shell::LocalCatalogue;

namespace {

// A port of 127.0.0.1 that nothing listens on (the kernel's pick, given back at once).
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

LocalCatalogue::Options optionsFor(int port) {
    LocalCatalogue::Options options =
        LocalCatalogue::forProgramFolder(ZANDREL_BIN_DIR, ".localhost");
    options.port = port;
    return options;
}

bool processExists(pid_t pid) {
    return kill(pid, 0) == 0;
}

TEST(LocalCatalogue, OptionsFollowTheBuiltInAddress) {
    test::TempXdg xdg;
    const LocalCatalogue::Options options =
        LocalCatalogue::forProgramFolder("/opt/zandrel/", ".localhost");
    EXPECT_EQ(std::string(names::kDefaultCatalogueAddress),
              "http://127.0.0.1:" + std::to_string(options.port) + "/");
    EXPECT_EQ(options.dataFolder, xdg.dirs().dataHome + "/zandrel-catalogue");
    EXPECT_EQ(options.loginHost, "login.localhost");
    EXPECT_EQ(options.previewRoots,
              (std::vector<std::string>{"/usr/share/fonts", "/opt/zandrel/lianshiziti"}));
}

TEST(LocalCatalogue, StartsTheSiteAndEndsItWhenDestroyed) {
    test::TempXdg xdg;
    const int port = freePort();
    pid_t server = -1;
    {
        LocalCatalogue catalogue;
        ASSERT_TRUE(catalogue.start(optionsFor(port)));
        server = catalogue.pid();
        EXPECT_TRUE(LocalCatalogue::somethingAnswers(port));
        httplib::Client client("127.0.0.1", port);
        const httplib::Result page = client.Get("/ziti?ly=verarazod");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        const httplib::Result login =
            client.Get("/denglu", {{"Host", "login.localhost:" + std::to_string(port)}});
        ASSERT_TRUE(login);
        EXPECT_EQ(login->status, 200);
    }
    EXPECT_FALSE(processExists(server));
    EXPECT_FALSE(LocalCatalogue::somethingAnswers(port));
}

TEST(LocalCatalogue, LeavesAnAnsweringAddressAlone) {
    test::TempXdg xdg;
    httplib::Server other;
    const int port = other.bind_to_any_port("127.0.0.1");
    LocalCatalogue catalogue;
    EXPECT_FALSE(catalogue.start(optionsFor(port)));
    EXPECT_EQ(catalogue.pid(), -1);
}

TEST(LocalCatalogue, EndsWithAnOwnerThatDies) {
    test::TempXdg xdg;
    const int port = freePort();
    // The orphaned server comes to this process, so its end can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        LocalCatalogue catalogue;
        const pid_t server = catalogue.start(optionsFor(port)) ? catalogue.pid() : -1;
        (void)!write(pipeEnds[1], &server, sizeof server);
        raise(SIGKILL);
    }
    close(pipeEnds[1]);
    pid_t server = -1;
    ASSERT_EQ(read(pipeEnds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
    close(pipeEnds[0]);
    ASSERT_GT(server, 0);
    waitpid(owner, nullptr, 0);
    // The 20 s limit only guards against a server that outlives its owner for good.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
        ended = waitpid(server, &status, WNOHANG);
        if (ended == 0) {
            usleep(10000);
        }
    }
    if (ended == 0) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    ASSERT_EQ(ended, server) << "the server outlived its owner";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
