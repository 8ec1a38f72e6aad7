// The program's side of pipeline_bench's rows, as a process of its own that links only the
// font pipeline (and binds lumcore.so as lumvane does), so that its start costs what the
// pipeline needs and nothing of the bench's HTTP server:
//   pipeline_side side-download URL PROGRAM_FOLDER BYTES
//   pipeline_side side-install ARCHIVE PROGRAM_FOLDER FONTS SESSION_FONTS_FOLDER
//   pipeline_side side-inventory PROGRAM_FOLDER FONTS

#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/pipeline/font_processing.h"
#include "bench/pipeline/fc_listing.h"
#include "common/path_join.h"
#include "common/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using namespace zandrel;
using Clock = std::chrono::steady_clock;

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
    context.events.fontListed = [](const std::string&, const std::string&, std::stop_token) {};
    context.events.fontDeleted = [](bool, const std::string&) {};
    return context;
}

// The program's side of the download: the queue fetches the address; done when the
// progress returns to 0 after it rose, which the queue does once the file is closed. The size is
// taken there, before the queue goes on to install (and then delete) the random bytes, which is not
// part of the download; exit status 0 for the whole file (of the given size).
int downloadSide(const std::string& url, const std::string& programFolder, std::uintmax_t bytes) {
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
            complete = fs::file_size(target, ec) == bytes;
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

// The pid of a lumload of the program folder that runs; -1 when none does.
pid_t runningActivator(const std::string& programFolder) {
    const std::string activator = programFolder + "lumload";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == activator) {
            return std::atoi(entry.path().filename().c_str());
        }
    }
    return -1;
}

// lumload is no child of ours: waited for through a pidfd, which takes no CPU from it while
// it works (as a scan of /proc every few milliseconds would).
void waitForEnd(pid_t pid) {
    const UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    pollfd ended{process.get(), POLLIN, 0};
    while (process.valid() && poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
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
    // lumload has started once InstallFontArchive returns; it may start again, for a list
    // it found only later.
    for (pid_t activator = runningActivator(programFolder);
         activator > 0 || listWaits(programFolder); activator = runningActivator(programFolder)) {
        if (activator > 0) {
            waitForEnd(activator);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const double activated = msSince(start);
    while (bench::listedBelow(sessionFonts) < fonts) {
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
    context.events.fontListed = [&](const std::string& faceName, const std::string&,
                                    std::stop_token) {
        if (!faceName.empty() && ++calls == fonts) {
            listed.open();
        }
    };
    pipeline::rg_KXZiTiChuLiLei pipeline(context);
    pipeline.startFontInventory("ztgj");
    listed.wait();
    pipeline.waitForWorkers();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "side-download") {
        return downloadSide(args[1], args[2], std::strtoull(args[3].c_str(), nullptr, 10));
    }
    if (args.size() == 5 && args[0] == "side-install") {
        return installSide(args[1], args[2], std::atoi(args[3].c_str()), args[4]);
    }
    if (args.size() == 3 && args[0] == "side-inventory") {
        return inventorySide(args[1], std::atoi(args[2].c_str()));
    }
    std::fprintf(stderr, "usage: pipeline_side side-download|side-install|side-inventory ARGS\n");
    return 2;
}
