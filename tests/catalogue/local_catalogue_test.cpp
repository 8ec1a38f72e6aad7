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

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/names.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;
using shell::LocalCatalogue;

namespace {

LocalCatalogue::Options options() {
    return LocalCatalogue::forProgramFolder(ZANDREL_BIN_DIR, ".localhost");
}

int portOf(const LocalCatalogue& catalogue) {
    const std::string base = catalogue.base();
    return std::atoi(base.c_str() + base.rfind(':') + 1);
}

bool processExists(pid_t pid) {
    return kill(pid, 0) == 0;
}

TEST(LocalCatalogue, OptionsFollowTheBuiltInAddress) {
    test::TempXdg xdg;
    const LocalCatalogue::Options options =
        LocalCatalogue::forProgramFolder("/opt/zandrel/", ".localhost");
    EXPECT_EQ(options.dataFolder, xdg.dirs().dataHome + "/zandrel-catalogue");
    EXPECT_EQ(options.loginHost, "login.localhost");
    EXPECT_EQ(options.previewRoots,
              (std::vector<std::string>{"/usr/share/fonts", "/opt/zandrel/lianshiziti"}));
}

// Its own server on a port of the kernel's choosing, whatever holds the built-in port,
// answering the user's pages only to the key.
TEST(LocalCatalogue, StartsItsOwnSiteWithAKeyAndEndsItWhenDestroyed) {
    test::TempXdg xdg;
    // Something else on the built-in port (when it is free to take) changes nothing.
    httplib::Server planted;
    (void)planted.bind_to_port("127.0.0.1", 47800);
    pid_t server = -1;
    int port = 0;
    {
        LocalCatalogue catalogue;
        ASSERT_TRUE(catalogue.start(options()));
        server = catalogue.pid();
        port = portOf(catalogue);
        EXPECT_NE(port, 47800);
        EXPECT_EQ(catalogue.base(), "http://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_GE(catalogue.key().size(), 32u);
        httplib::Client client("127.0.0.1", port);
        httplib::Result page = client.Get("/ziti?ly=verarazod");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 403);
        const httplib::Headers key = {
            {"Cookie", std::string(names::kCatalogueKeyCookie) + "=" + catalogue.key()}};
        page = client.Get("/ziti?ly=verarazod", key);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        httplib::Headers loginHost = key;
        loginHost.emplace("Host", "login.localhost:" + std::to_string(port));
        const httplib::Result login = client.Get("/denglu", loginHost);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->status, 200);
        // The key is not left where other users read command lines.
        EXPECT_EQ(
            test::readFile("/proc/" + std::to_string(server) + "/cmdline").find(catalogue.key()),
            std::string::npos);
    }
    EXPECT_FALSE(processExists(server));
    EXPECT_FALSE(LocalCatalogue::somethingAnswers(port));
}

// Another local account on the same machine (nobody here) reaches the port but gets
// nothing of the user's site, cannot read the key, and has a site and a key of its own.
TEST(LocalCatalogue, AnotherLocalUserGetsNothingOfTheUsersSiteAndASiteOfItsOwn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user, as the tests run in CI";
    }
    test::TempXdg xdg;
    LocalCatalogue mine;
    ASSERT_TRUE(mine.start(options()));
    const int myPort = portOf(mine);
    constexpr uid_t kOther = 65534;
    const std::string otherData = xdg.makeFolder("other-data");
    const std::string otherRuntime = xdg.makeFolder("other-runtime");
    ASSERT_EQ(chown(otherData.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown(otherRuntime.c_str(), kOther, kOther), 0);
    const std::string myEnvironment = "/proc/" + std::to_string(mine.pid()) + "/environ";
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(kOther) != 0 || setuid(kOther) != 0) {
            _exit(10);
        }
        setenv("XDG_DATA_HOME", otherData.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", otherRuntime.c_str(), 1);
        // The key does not show in the process's environment to another account.
        if (!test::readFile(myEnvironment).empty()) {
            _exit(11);
        }
        httplib::Client client("127.0.0.1", myPort);
        const httplib::Result page = client.Get("/ziti?ly=verarazod");
        if (!page || page->status != 403) {
            _exit(12);
        }
        LocalCatalogue theirs;
        if (!theirs.start(options()) || portOf(theirs) == myPort || theirs.key() == mine.key()) {
            _exit(13);
        }
        httplib::Client own("127.0.0.1", portOf(theirs));
        const auto with = [](const std::string& key) {
            return httplib::Headers{
                {"Cookie", std::string(names::kCatalogueKeyCookie) + "=" + key}};
        };
        const httplib::Result ownPage = own.Get("/ziti?ly=verarazod", with(theirs.key()));
        if (!ownPage || ownPage->status != 200) {
            _exit(14);
        }
        const httplib::Result wrongKey = own.Get("/ziti?ly=verarazod", with(mine.key()));
        _exit(wrongKey && wrongKey->status == 403 ? 0 : 15);
    }
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no second user, 11: key readable, 12: site "
                                         "answered, 13: no own site, 14: own site refused, 15: "
                                         "own site took another key";
}

// The bundled catalogue that the window tests start has no apt repository of its own: apt
// as the tests meet it (ctest's environment) would fetch from 127.0.0.1 alone, so its Debian
// source cannot reach a mirror however old the system's lists are.
TEST(LocalCatalogue, AptAsTheTestsMeetItFetchesFromLoopbackAlone) {
    const test::RunResult uris = test::runProgram({"apt-get", "-q", "--print-uris", "update"});
    ASSERT_EQ(uris.status, 0) << uris.output;
    std::istringstream lines(uris.output);
    int fetched = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("'", 0) == 0) {
            ++fetched;
            EXPECT_EQ(line.rfind("'http://127.0.0.1:", 0), 0u) << line;
        }
    }
    EXPECT_GT(fetched, 0) << uris.output;
}

TEST(LocalCatalogue, EndsWithAnOwnerThatDies) {
    test::TempXdg xdg;
    // The orphaned server comes to this process, so its end can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        LocalCatalogue catalogue;
        const pid_t server = catalogue.start(options()) ? catalogue.pid() : -1;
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
    // Its key page went with it.
    EXPECT_TRUE(std::filesystem::is_empty(xdg.dirs().runtimeDir));
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
