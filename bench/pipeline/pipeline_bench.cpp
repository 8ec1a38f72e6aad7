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
// (the bench runs itself as the program's side: pipeline_bench side-... ARGS)

#include <dlfcn.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/pipeline/font_processing.h"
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

std::string self;

// The helper library as lumvane binds it.
struct Lumcore {
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    lumcore_meijuziti_fn meijuziti = nullptr;
};

Lumcore bindLumcore(const std::string& programFolder) {
    void* library = dlopen((programFolder + "lumcore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    return {reinterpret_cast<lumcore_kxgetzitiname_fn>(dlsym(library, "kxgetzitiname")),
            reinterpret_cast<lumcore_meijuziti_fn>(dlsym(library, "meijuziti"))};
}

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

// Signals the bench's side when a condition of the pipeline's hooks holds.
class Latch {
public:
    void open() {
        const std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

pipeline::PipelineContext contextFor(const std::string& programFolder, const Lumcore& lumcore) {
    pipeline::PipelineContext context;
    context.programFolder = programFolder;
    context.catalogueAddress = "http://127.0.0.1:9/";
    context.systemFontsFolder = joinPath(programFolder, "no-system-fonts");
    context.kxgetzitiname = lumcore.kxgetzitiname;
    context.meijuziti = lumcore.meijuziti;
    context.setProgress = [](int) {};
    context.showProgress = [] {};
    context.runPageCall = [](const std::string&, const std::vector<std::string>&, std::stop_token) {
    };
    return context;
}

// The program's side of the download: the queue fetches the address; done when the
// progress returns to 0 after it rose, which the queue does once the file is closed. The size is
// taken there, before the queue goes on to install (and then delete) the random bytes, which is not
// part of the download; exit status 0 for the whole file.
int downloadSide(const std::string& url, const std::string& programFolder) {
    const Lumcore lumcore = bindLumcore(programFolder);
    const std::string target = programFolder + "donwtmp/" + fs::path(url).filename().string();
    Latch downloaded;
    std::atomic<bool> started{false};
    std::atomic<bool> complete{false};
    pipeline::PipelineContext context = contextFor(programFolder, lumcore);
    context.setProgress = [&](int position) {
        if (position > 0) {
            started = true;
        } else if (started.exchange(false)) {
            std::error_code ec;
            complete = fs::file_size(target, ec) == kArchiveBytes;
            downloaded.open();
            pause();  // the queue's thread never gets to the installation
        }
    };
    pipeline::rg_KXZiTiChuLiLei pipeline(context);
    pipeline.QueueFontDownload(url, "");
    alarm(120);  // a download the queue refuses shows no progress: end rather than wait
    downloaded.wait();
    std::fflush(stdout);
    _exit(complete ? 0 : 1);
}

// Files a fresh fc-list shows below the folder.
int listedBelow(const std::string& folder) {
    const test::RunResult listing = test::runProgram({"fc-list", ":", "file"});
    std::istringstream lines(listing.output);
    std::set<std::string> files;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(folder, 0) == 0) {
            files.insert(line.substr(0, line.find(':')));
        }
    }
    return static_cast<int>(files.size());
}

// Whether a lumload of the program folder runs.
bool activatorRuns(const std::string& programFolder) {
    const std::string activator = programFolder + "lumload";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == activator) {
            return true;
        }
    }
    return false;
}

bool listWaits(const std::string& programFolder) {
    for (const auto& entry : fs::directory_iterator(programFolder + "donwtmp")) {
        if (entry.path().extension() == ".kxlis") {
            return true;
        }
    }
    return false;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program's side of an installation: until a fresh fc-list shows every font, run once
// lumload has taken its list and ended (and again until it does). Prints its phases.
int installSide(const std::string& archive, const std::string& programFolder, int fonts,
                const std::string& sessionFonts) {
    const auto start = Clock::now();
    const Lumcore lumcore = bindLumcore(programFolder);
    pipeline::rg_KXZiTiChuLiLei pipeline(contextFor(programFolder, lumcore));
    pipeline.InstallFontArchive(archive);
    const double installed = msSince(start);
    // Each look scans /proc: more often would take CPU from the lumload it waits for.
    while (listWaits(programFolder) || activatorRuns(programFolder)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double activated = msSince(start);
    while (listedBelow(sessionFonts) < fonts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("InstallFontArchive %.1f ms, lumload ended %.1f ms, fc-list shows all %.1f ms\n",
                installed, activated, msSince(start));
    return 0;
}

// The program's side of the inventory: until the last file's page call.
int inventorySide(const std::string& programFolder, int fonts) {
    const Lumcore lumcore = bindLumcore(programFolder);
    Latch listed;
    std::atomic<int> calls{0};
    pipeline::PipelineContext context = contextFor(programFolder, lumcore);
    context.runPageCall = [&](const std::string&, const std::vector<std::string>& args,
                              std::stop_token) {
        if (!args.empty() && !args[0].empty() && ++calls == fonts) {
            listed.open();
        }
    };
    pipeline::rg_KXZiTiChuLiLei pipeline(context);
    pipeline.startFontInventory("ztgj");
    listed.wait();
    pipeline.waitForWorkers();
    return 0;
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
            const bench::TimedRun run = bench::timedRun({self, "side-download", url, folder});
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
                    bench::timedRun({self, "side-install", work, folder,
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
                const int listed = listedBelow(into);
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                if (listed != kInstallFonts) {
                    std::fprintf(stderr, "fc-list shows %d of the extracted fonts\n", listed);
                    std::exit(1);
                }
                return seconds;
            });
        const std::string row = "install of a 200-font " + name.substr(name.size() - 3) +
                                " until a fresh fc-list shows them";
        report(row.c_str(), "InstallFontArchive + lumload", "bsdtar + fc-cache + fc-list", result,
               "<= 1.00");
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
                       {self, "side-inventory", folder, std::to_string(kInventoryFonts)})
                .seconds;
        },
        [&] { return bench::timedRun(scan).seconds; });
    report("inventory of 10,000 store fonts (page calls counted, no page)", "lumvane's inventory",
           "fc-scan", result, "none set; < 1.00");
}

}  // namespace

int main(int argc, char** argv) {
    self = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "side-download" && args.size() == 3) {
        return downloadSide(args[1], args[2]);
    }
    if (!args.empty() && args[0] == "side-install" && args.size() == 5) {
        return installSide(args[1], args[2], std::atoi(args[3].c_str()), args[4]);
    }
    if (!args.empty() && args[0] == "side-inventory" && args.size() == 3) {
        return inventorySide(args[1], std::atoi(args[2].c_str()));
    }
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
    std::printf("%d rounds after a warm-up round; load average %.2f %.2f %.2f\n", rounds, load[0],
                load[1], load[2]);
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
