#include "tests/catalogue/apt_fixture.h"

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/pipeline/archive_server.h"

namespace zandrel::test {

std::string fixtureSnapshot() {
    return "fonts-zandrel-alpha\t1.0-1\tzandrel-test-alpha\t\tZandrel Test Alpha\tsans\ten\t"
           "Latn\tRegular\tOFL-1.1\t728\t0\t2024-05-01\tusr/share/fonts/truetype/"
           "zandrel-alpha/ZandrelAlpha.ttf\n"
           "fonts-zandrel-alpha\t1.0-1\tzandrel-test-beta\t\tZandrel Test Beta\tserif\ten\t"
           "Latn\tRegular\tOFL-1.1\t724\t0\t2024-04-01\tusr/share/fonts/truetype/"
           "zandrel-alpha/ZandrelBeta.ttf\n"
           "fonts-zandrel-cjk\t2.0-1\tzandrel-test-cjk\t赞德测试黑\tZandrel Test CJK\tsans\t"
           "zh-Hans;zh-Hant\tHans;Hant\tRegular\tOFL-1.1\t900\t0\t2024-06-01\t\n";
}

namespace {

// The repository's files by name, made once per test program (in the first test's
// folders): packing its packages took more CPU than many a page test itself.
const std::vector<std::pair<std::string, std::string>>& repositoryFiles(TempXdg& xdg) {
    static const std::vector<std::pair<std::string, std::string>> files = [&] {
        const std::string fixture = xdg.makeFolder("fixture");
        const RunResult made =
            runProgram({"/bin/bash", std::string(ZANDREL_FIXTURE_SCRIPT), testData(""), fixture});
        if (made.status != 0) {
            throw std::runtime_error("the apt fixture was not made: " + made.output);
        }
        const std::string repo = fixture + "/repo";
        std::vector<std::pair<std::string, std::string>> read;
        for (const auto& entry : std::filesystem::directory_iterator(repo)) {
            const std::string name = entry.path().filename().string();
            read.emplace_back(name, readFile(repo + "/" + name));
        }
        return read;
    }();
    return files;
}

}  // namespace

AptConfiguration writeAptConfiguration(TempXdg& xdg, const std::string& origin) {
    const std::string etc = xdg.makeFolder("apt-etc");
    xdg.makeFolder("apt-etc/sources.list.d");
    xdg.makeFolder("apt-etc/preferences.d");
    const std::string state = xdg.makeFolder("apt-state");
    xdg.makeFolder("apt-state/lists");
    xdg.makeFolder("apt-state/lists/partial");
    xdg.makeFolder("apt-cache");
    writeFile(etc + "/sources.list", "deb [trusted=yes] " + origin + "/ ./\n");
    writeFile(state + "/status", "");
    writeFile(etc + "/apt.conf",
              "Dir::Etc::SourceList \"" + etc + "/sources.list\";\nDir::Etc::SourceParts \"" + etc +
                  "/sources.list.d\";\nDir::Etc::Preferences \"" + etc +
                  "/preferences\";\nDir::Etc::PreferencesParts \"" + etc +
                  "/preferences.d\";\nDir::State \"" + state + "\";\nDir::State::Lists \"" + state +
                  "/lists\";\nDir::State::status \"" + state + "/status\";\nDir::Cache \"" +
                  xdg.root() +
                  "/apt-cache\";\nAcquire::Languages \"none\";\nAcquire::Retries \"0\";\n"
                  "APT::Sandbox::User \"root\";\n");
    return {etc + "/apt.conf", state + "/lists"};
}

AptFixture::AptFixture(TempXdg& xdg, const std::string& snapshot) {
    mirror_ = std::make_unique<ArchiveServer>();
    for (const auto& [name, content] : repositoryFiles(xdg)) {
        // apt asks a flat repository's files as "/./NAME".
        mirror_->serve("/./" + name, content);
    }
    aptConfig_ = std::make_unique<ScopedEnv>("APT_CONFIG",
                                             writeAptConfiguration(xdg, mirror_->origin()).file);

    root_ = xdg.makeFolder("site");
    for (const char* folder : {"site", "xiazai", "yulan"}) {
        std::filesystem::create_directory_symlink(binPath(std::string("catalogue/") + folder),
                                                  root_ + "/" + folder);
    }
    std::filesystem::copy_file(binPath("catalogue/ziti.tsv"), root_ + "/ziti.tsv");
    const std::string snapshots = xdg.makeFolder("site/snapshot");
    writeFile(snapshots + "/debian.tsv", snapshot);
    if (runProgram({"/bin/gzip", snapshots + "/debian.tsv"}).status != 0) {
        throw std::runtime_error("the snapshot was not compressed");
    }
}

AptFixture::~AptFixture() = default;

void AptFixture::stopMirror() {
    mirror_.reset();
}

}  // namespace zandrel::test
