// The font pipeline of lumvane against the command-line tools that do the same work, each
// side a whole process in fresh private XDG folders, rounds alternating which side goes
// first after a warm-up round of each:
//   download   a 200 MiB archive on 127.0.0.1 through the program's download queue, until
//              the queue has the file (before installation starts), against curl -o
//   install    a 200-font ZIP and RAR through InstallFontArchive until a fresh fc-list shows
//              all 200, against bsdtar -xf, fc-cache (its 2 s sleep taken out) and fc-list
//   inventory  10,000 store fonts through the inventory ("ztgj") until the 10,000th page
//              call, against fc-scan naming the same files in one call
//   click      a catalogue card's install click for a 1 MB package of an apt repository on
//              127.0.0.1 (zandrel-catalogue's Debian source fetches it and makes the family's
//              ZIP, the pipeline downloads and installs it) until a fresh fc-list shows its
//              fonts, against apt-get download + bsdtar + fc-cache + fc-list
// Usage: pipeline_bench [download|install|inventory|click|all] [ROUNDS]
// (the program's side of each row is pipeline_side, a process that links only the pipeline)

#include <httplib.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/pipeline/fc_listing.h"
#include "bench/support/rounds.h"
#include "bench/support/small_fonts.h"
#include "bench/support/timed_run.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/tree_delete.h"
#include "tests/catalogue/apt_fixture.h"
#include "tests/catalogue/running_catalogue.h"
#include "tests/pipeline/archive_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_xdg.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kArchiveBytes = 200u << 20;
constexpr int kInstallFonts = 200;
constexpr int kInventoryFonts = 10000;
const char* const kDeliverables[] = {"lumload", "lumcore.so", "lumcorert.so", "lumcorewin.so"};

// A program folder as installed, below the given folder.
std::string makeProgramFolder(const std::string& below) {
    const std::string folder = joinPath(below, "program") + "/";
    fs::create_directories(folder + "donwtmp");
    fs::create_directories(folder + "lianshiziti");
    for (const char* file : kDeliverables) {
        fs::copy_file(joinPath(ZANDREL_BIN_DIR, file), folder + file);
    }
    return folder;
}

// count font files in the folder, named after their number, as links to the system fonts.
std::vector<std::string> linkFonts(const std::string& folder, int count) {
    const std::vector<std::string> sources = bench::smallSystemFonts();
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        const std::string& source = sources[static_cast<size_t>(i) % sources.size()];
        const std::string file =
            joinPath(folder, std::to_string(i) + "-" + fs::path(source).filename().string());
        fs::copy_file(source, file, fs::copy_options::create_hard_links);
        files.push_back(file);
    }
    return files;
}

void report(const char* row, const char* ours, const char* theirs, const bench::Rounds& rounds,
            const char* goal) {
    std::printf("%s:\n", row);
    bench::printSpread(ours, rounds.ours);
    bench::printSpread(theirs, rounds.theirs);
    std::printf("  median of per-round ratios (time %s / %s): %.2f  (goal %s)\n", ours, theirs,
                rounds.medianRatio(), goal);
    std::printf("TABLE|%s|%s|%.2fx the time|%s\n", row, theirs, rounds.medianRatio(), goal);
    std::fflush(stdout);
}

// Private XDG folders for one run, with a fontconfig file that keeps fc-cache's caches in
// them; the environment follows them while it lives.
class Session {
public:
    Session() {
        std::ofstream(conf_)
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
               "\"urn:fontconfig:fonts.dtd\">\n<fontconfig><cachedir>"
            << joinPath(xdg_.dirs().cacheHome, "fontconfig")
            << "</cachedir><include>/etc/fonts/fonts.conf</include></fontconfig>\n";
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const test::TempXdg& xdg() const { return xdg_; }

private:
    test::TempXdg xdg_;
    const std::string conf_ = joinPath(xdg_.root(), "fonts.conf");
    const test::ScopedEnv fontconfigFile_{"FONTCONFIG_FILE", conf_};
};

void downloadRow(int rounds, const std::string& scratch) {
    const std::string served = joinPath(scratch, "served");
    fs::create_directories(served);
    {
        std::ofstream archive(joinPath(served, "bench.zip"), std::ios::binary);
        std::mt19937_64 random(15);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uintmax_t written = 0; written < kArchiveBytes; written += block.size() * 8) {
            for (auto& word : block) {
                word = random();
            }
            if (written == 0) {
                // The queue takes only a body that starts like an archive of its name.
                std::memcpy(block.data(), "PK\3\4", 4);
            }
            archive.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * 8));
        }
    }
    httplib::Server server;
    server.set_mount_point("/", served);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bench.zip";

    const bench::Rounds result = bench::alternate(
        rounds,
        [&] {
            const Session session;
            const std::string folder = makeProgramFolder(session.xdg().root());
            const bench::TimedRun run = bench::timedRun(
                {PIPELINE_SIDE, "side-download", url, folder, std::to_string(kArchiveBytes)});
            if (run.status != 0) {
                std::fprintf(stderr, "the queue's download failed or is incomplete\n");
                std::exit(1);
            }
            return run.seconds;
        },
        [&] {
            const Session session;
            const std::string target = joinPath(session.xdg().root(), "bench.zip");
            const double seconds = bench::timedRun({"curl", "-s", "-o", target, url}).seconds;
            if (fs::file_size(target) != kArchiveBytes) {
                std::fprintf(stderr, "curl's download is incomplete\n");
                std::exit(1);
            }
            return seconds;
        });
    report("download of a 200 MiB archive on 127.0.0.1 (throughput ratio is the inverse)",
           "lumvane's download queue", "curl -o", result, "<= 1.00");
    server.stop();
    serving.join();
}

// Each side of an installation writes about 50 MB that the kernel writes back later; ours
// waits for its own fonts to reach the disk. Without this, that wait would include the
// write-back of the other side's last round (and of the archive's fresh copy).
void startWithNothingToWriteBack() {
    sync();
}

// The program's side of the install and click rows as they are defined: from its start until a
// fresh fc-list showed the fonts, the moment it writes as the second line of its phases
// (ActiveWatch in pipeline_side.cpp). Its fonts may be active before the installation has
// flushed them to disk and ended (the peer never flushes); the whole process, which does end
// first, is printed beside it with the first line, its phases. Exits when the line is missing.
double untilActive(const bench::TimedRun& run, const std::string& phases) {
    std::ifstream in(phases);
    std::string line;
    std::string active;
    if (std::getline(in, line)) {
        std::printf("    (%s; whole process %.1f ms)\n", line.c_str(), run.seconds * 1000);
    }
    if (!std::getline(in, active) || active.rfind("active-at ", 0) != 0) {
        std::fprintf(stderr, "the program's side did not say when its fonts were active\n");
        std::exit(1);
    }
    const std::chrono::nanoseconds at(std::stoll(active.substr(10)));
    return std::chrono::duration<double>(Clock::time_point(at) - run.started).count();
}

void installRow(int rounds, const std::string& scratch) {
    const std::string fonts = joinPath(scratch, "install-fonts");
    fs::create_directories(fonts);
    linkFonts(fonts, kInstallFonts);
    const std::string zip = joinPath(scratch, "fonts200.zip");
    const std::string rar = joinPath(scratch, "fonts200.rar");
    test::runProgram({"bsdtar", "--format", "zip", "-cf", zip, "-C", fonts, "."});
    std::vector<std::string> rarCommand = {"python3", MAKE_RAR, rar};
    for (const auto& entry : fs::directory_iterator(fonts)) {
        rarCommand.push_back(entry.path().filename().string() + "=" + entry.path().string());
    }
    test::runProgram(rarCommand);

    for (const std::string& archive : {zip, rar}) {
        const std::string name = fs::path(archive).filename().string();
        const bench::Rounds result = bench::alternate(
            rounds,
            [&] {
                const Session session;
                const std::string folder = makeProgramFolder(session.xdg().root());
                const std::string work = folder + "donwtmp/" + name;
                fs::copy_file(archive, work);
                const std::string sessionFonts =
                    joinPath(session.xdg().dirs().runtimeDir, "zandrel");
                const std::string phases = joinPath(session.xdg().root(), "phases");
                startWithNothingToWriteBack();
                const bench::TimedRun run =
                    bench::timedRun({PIPELINE_SIDE, "side-install", work, folder,
                                     std::to_string(kInstallFonts), sessionFonts},
                                    phases);
                return untilActive(run, phases);
            },
            [&] {
                const Session session;
                const std::string into = session.xdg().makeFolder("extracted");
                const std::string conf =
                    joinPath(session.xdg().dirs().configHome, "fontconfig/conf.d");
                fs::create_directories(conf);
                std::ofstream(joinPath(conf, "50-bench.conf"))
                    << "<fontconfig><dir>" << into << "</dir></fontconfig>\n";
                startWithNothingToWriteBack();
                const auto start = Clock::now();
                test::runProgram({"bsdtar", "-xf", archive, "-C", into});
                test::runProgram({"env", "LD_PRELOAD=" NO_SLEEP, "fc-cache", "-f", into});
                const int listed = bench::listedBelow(into);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (listed != kInstallFonts) {
                    std::fprintf(stderr, "fc-list shows %d of the extracted fonts\n", listed);
                    std::exit(1);
                }
                return seconds;
            });
        const std::string format = name.substr(name.size() - 3);
        const std::string row =
            "install of a 200-font " + format + " until a fresh fc-list shows them";
        report(row.c_str(), "InstallFontArchive + lumload", "bsdtar + fc-cache + fc-list", result,
               format == "zip" ? "<= 0.60" : "<= 0.80");
    }
}

void inventoryRow(int rounds, const std::string& scratch) {
    const Session setup;
    const std::string folder = makeProgramFolder(scratch);
    const std::vector<std::string> files = linkFonts(folder + "lianshiziti", kInventoryFonts);
    std::vector<std::string> scan = {"fc-scan", "--format", "%{family}\\n"};
    scan.insert(scan.end(), files.begin(), files.end());
    const bench::Rounds result = bench::alternate(
        rounds,
        [&] {
            return bench::timedRun(
                       {PIPELINE_SIDE, "side-inventory", folder, std::to_string(kInventoryFonts)})
                .seconds;
        },
        [&] { return bench::timedRun(scan).seconds; });
    report("inventory of 10,000 store fonts (page calls counted, no page)", "lumvane's inventory",
           "fc-scan", result, "none set; < 1.00");
}

// A text field of a JSON answer ("name":"value", no escapes in the value).
std::string jsonText(const std::string& body, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = body.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + key.size();
    return body.substr(from, body.find('"', from) - from);
}

void clickRow(int rounds, const std::string& scratch) {
    const std::string package = "fonts-zandrel-bench";
    const int fonts = 6;
    const std::string familyId = "debian:" + package;
    const std::string made = joinPath(scratch, "click");
    if (test::runProgram({"/bin/bash", CLICK_REPOSITORY, SOURCE_ROOT, made, package}).status != 0) {
        std::fprintf(stderr, "the apt repository was not made\n");
        std::exit(1);
    }
    const std::string repo = joinPath(made, "repo");
    const std::string deb = package + "_1.0-1_all.deb";
    test::ArchiveServer mirror;
    for (const auto& entry : fs::directory_iterator(repo)) {
        // apt asks a flat repository's files as "/./NAME".
        const std::string name = entry.path().filename().string();
        mirror.serve("/./" + name, test::readFile(entry.path().string()));
    }
    // apt's configuration and lists live through the row; both sides read the same lists,
    // fetched once here, as the system's would be.
    test::TempXdg aptFolders;
    const test::ScopedEnv aptConfig("APT_CONFIG",
                                    test::writeAptConfiguration(aptFolders, mirror.origin()).file);
    const test::RunResult update = test::runProgram({"apt-get", "update"});
    if (update.status != 0) {
        std::fprintf(stderr, "apt-get update failed: %s\n", update.output.c_str());
        std::exit(1);
    }
    // npm's families come from its snapshot; nothing reaches the network.
    const test::ScopedEnv registry("npm_config_registry", "http://127.0.0.1:1/");
    const test::ScopedEnv retries("npm_config_fetch_retries", "0");
    std::printf("click to active: %s, %ju bytes, %d fonts\n", deb.c_str(),
                static_cast<std::uintmax_t>(fs::file_size(joinPath(repo, deb))), fonts);

    const bench::Rounds result = bench::alternate(
        rounds,
        [&] {
            const Session session;
            const std::string folder = makeProgramFolder(session.xdg().root());
            // The catalogue runs and shows the card before the click: its index is built, its
            // package cache empty.
            const test::RunningCatalogue catalogue(
                session.xdg().makeFolder("catalogue-data"), {},
                {"--cache", joinPath(session.xdg().root(), "catalogue-cache")});
            httplib::Client page(catalogue.origin());
            page.set_read_timeout(120);
            const auto family =
                page.Get("/api/jiazu/xiangqing?id=" + percentEncode(familyId, isUnreservedInUri),
                         {{"Cookie", catalogue.keyCookie()}});
            const std::string archive = family ? jsonText(family->body, "archive") : "";
            if (archive.empty()) {
                std::fprintf(stderr, "the catalogue does not list %s\n", familyId.c_str());
                std::exit(1);
            }
            const std::string sessionFonts = joinPath(session.xdg().dirs().runtimeDir, "zandrel");
            const std::string phases = joinPath(session.xdg().root(), "phases");
            startWithNothingToWriteBack();
            const bench::TimedRun run = bench::timedRun(
                {PIPELINE_SIDE, "side-click", catalogue.origin(), catalogue.keyCookie(), familyId,
                 archive, folder, std::to_string(fonts), sessionFonts},
                phases);
            if (run.status != 0) {
                std::fprintf(stderr, "the click did not install the family\n");
                std::exit(1);
            }
            return untilActive(run, phases);
        },
        [&] {
            const Session session;
            const std::string download = session.xdg().makeFolder("download");
            const std::string into = joinPath(session.xdg().dirs().dataHome, "fonts");
            fs::create_directories(into);
            const std::string conf = joinPath(session.xdg().dirs().configHome, "fontconfig/conf.d");
            fs::create_directories(conf);
            std::ofstream(joinPath(conf, "50-bench.conf"))
                << "<fontconfig><dir>" << into << "</dir></fontconfig>\n";
            const fs::path before = fs::current_path();
            fs::current_path(download);  // apt-get download writes into the working folder
            startWithNothingToWriteBack();
            const auto start = Clock::now();
            const int fetched = test::runProgram({"apt-get", "download", package}).status;
            fs::current_path(before);
            // The package's data straight into the fonts folder, without a copy.
            test::runProgram(
                {"bsdtar", "-xf", joinPath(download, deb), "-C", download, "data.tar.xz"});
            test::runProgram({"bsdtar", "-xf", joinPath(download, "data.tar.xz"), "-C", into,
                              "--strip-components", "3", "usr/share/fonts"});
            test::runProgram({"env", "LD_PRELOAD=" NO_SLEEP, "fc-cache", "-f", into});
            const int listed = bench::listedBelow(into);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (fetched != 0 || listed != fonts) {
                std::fprintf(stderr, "apt-get download ended %d; fc-list shows %d of %d fonts\n",
                             fetched, listed, fonts);
                std::exit(1);
            }
            return seconds;
        });
    report("click to active for a 1 MB package from a loopback apt mirror",
           "click, zandrel-catalogue + pipeline", "apt-get download + bsdtar + fc-cache + fc-list",
           result, "<= 1.00");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string row = args.size() > 0 ? args[0] : "all";
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 7;
    if (rounds <= 0 || (row != "all" && row != "download" && row != "install" &&
                        row != "inventory" && row != "click")) {
        std::fprintf(stderr,
                     "usage: pipeline_bench [download|install|inventory|click|all] [ROUNDS]\n");
        return 2;
    }
    // No window may wait for a click.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string scratch = (fs::temp_directory_path() / "pipeline-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf("%d rounds after a warm-up round on %d cores; load average %.2f %.2f %.2f\n",
                rounds, CPU_COUNT(&cores), load[0], load[1], load[2]);
    if (row == "all" || row == "download") {
        downloadRow(rounds, scratch);
    }
    if (row == "all" || row == "install") {
        installRow(rounds, scratch);
    }
    if (row == "all" || row == "inventory") {
        inventoryRow(rounds, scratch);
    }
    if (row == "all" || row == "click") {
        clickRow(rounds, scratch);
    }
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    deleteTree(scratch);
    return 0;
}
