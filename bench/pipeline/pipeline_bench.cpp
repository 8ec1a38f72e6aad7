// The font pipeline of lumvane against the command-line tools that do the same work, each
// side a whole process in fresh private XDG folders, rounds alternating which side goes
// first after a warm-up round of each:
//   download   a 200 MiB archive on 127.0.0.1 through the program's download queue, until
//              the queue has the file (before installation starts), against curl -o
//   install    a 200-font ZIP and RAR through InstallFontArchive until a fresh fc-list shows
//              all 200, against bsdtar -xf, fc-cache (its 2 s sleep taken out) and fc-list
//   inventory  10,000 store fonts through the inventory ("ztgj") until the 10,000th page
//              call, against fc-scan naming the same files in one call
// Usage: pipeline_bench [download|install|inventory|all] [ROUNDS]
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
#include "common/tree_delete.h"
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
                const double seconds =
                    bench::timedRun({PIPELINE_SIDE, "side-install", work, folder,
                                     std::to_string(kInstallFonts), sessionFonts},
                                    phases)
                        .seconds;
                std::ifstream in(phases);
                std::string line;
                if (std::getline(in, line)) {
                    std::printf("    (%s)\n", line.c_str());
                }
                return seconds;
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

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string row = args.size() > 0 ? args[0] : "all";
    const int rounds = args.size() > 1 ? std::atoi(args[1].c_str()) : 7;
    if (rounds <= 0 ||
        (row != "all" && row != "download" && row != "install" && row != "inventory")) {
        std::fprintf(stderr, "usage: pipeline_bench [download|install|inventory|all] [ROUNDS]\n");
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
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    deleteTree(scratch);
    return 0;
}
