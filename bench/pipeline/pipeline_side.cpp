// The program's side of pipeline_bench's rows, as a process of its own that links only the
// font pipeline (and binds lumcore.so as lumvane does), so that its start costs what the
// pipeline needs and nothing of the bench's HTTP server:
//   pipeline_side side-download URL PROGRAM_FOLDER BYTES
//   pipeline_side side-install ARCHIVE PROGRAM_FOLDER FONTS SESSION_FONTS_FOLDER
//   pipeline_side side-inventory PROGRAM_FOLDER FONTS
//   pipeline_side side-click CATALOGUE_ORIGIN KEY_COOKIE FAMILY_ID ARCHIVE PROGRAM_FOLDER FONTS
//                 SESSION_FONTS_FOLDER

#include <dlfcn.h>
#include <httplib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/pipeline/font_processing.h"
#include "bench/pipeline/fc_listing.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/unique_fd.h"
#include "platform/process.h"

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

// The moment a fresh fc-list first shows every font of the session table, which is the row's
// end: the table is published (its folder stamped) when lumload has built its entries, and
// that may come before the installation has flushed its fonts and ended. A thread waits for
// each publication (inotify, from before the pipeline starts) and runs fc-list then; the
// process still runs on until the pipeline and lumload have ended.
class ActiveWatch {
public:
    ActiveWatch(const std::string& sessionFonts, int fonts)
        : sessionFonts_(sessionFonts),
          fonts_(fonts),
          events_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          thread_([this](std::stop_token stop) { watch(stop); }) {}
    ~ActiveWatch() {
        thread_.request_stop();
        const std::uint64_t one = 1;
        (void)!write(stopped_.get(), &one, sizeof one);
    }
    ActiveWatch(const ActiveWatch&) = delete;
    ActiveWatch& operator=(const ActiveWatch&) = delete;

    // Once everything has ended: when no publication showed every font (none can be missed,
    // but a watch that could not be set up sees none), the first fc-list that shows them.
    Clock::time_point activeAt() {
        thread_.request_stop();
        const std::uint64_t one = 1;
        (void)!write(stopped_.get(), &one, sizeof one);
        thread_.join();
        while (!active_) {
            if (bench::listedBelow(sessionFonts_) >= fonts_) {
                active_ = Clock::now();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return *active_;
    }

private:
    void watch(std::stop_token stop) {
        const std::string table = sessionFonts_ + "/fonts";
        const std::string runtime = fs::path(sessionFonts_).parent_path().string();
        int tableWatch = -1;
        while (!stop.stop_requested() && events_.valid()) {
            // The table and its folder are made by lumload: each is watched once it is there.
            inotify_add_watch(events_.get(), runtime.c_str(), IN_CREATE);
            inotify_add_watch(events_.get(), sessionFonts_.c_str(), IN_CREATE);
            bool published = false;
            if (tableWatch < 0) {
                tableWatch = inotify_add_watch(events_.get(), table.c_str(), IN_MODIFY | IN_ATTRIB);
                // Published before the watch was there: a new table's first stamp is the next
                // second, later than the clock.
                struct stat info {};
                timespec now{};
                clock_gettime(CLOCK_REALTIME, &now);
                published = tableWatch >= 0 && stat(table.c_str(), &info) == 0 &&
                            info.st_mtim.tv_sec > now.tv_sec;
            }
            if (!published) {
                pollfd waits[2] = {{events_.get(), POLLIN, 0}, {stopped_.get(), POLLIN, 0}};
                if (poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) {
                    return;
                }
                alignas(inotify_event) char buffer[4096];
                for (ssize_t got = read(events_.get(), buffer, sizeof buffer); got > 0;
                     got = read(events_.get(), buffer, sizeof buffer)) {
                    for (ssize_t at = 0; at < got;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                        // The table folder's own time (a new modification time alone comes as
                        // IN_MODIFY), not one of its folders'.
                        published = published || (event->wd == tableWatch && event->len == 0 &&
                                                  (event->mask & (IN_MODIFY | IN_ATTRIB)) != 0);
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                }
            }
            if (published && bench::listedBelow(sessionFonts_) >= fonts_) {
                active_ = Clock::now();
                return;
            }
        }
    }

    std::string sessionFonts_;
    int fonts_;
    UniqueFd events_;
    UniqueFd stopped_{eventfd(0, EFD_CLOEXEC)};
    std::optional<Clock::time_point> active_;
    std::jthread thread_;  // last: it starts with the members above in place
};

// Returns once lumload has taken its list and ended (and again until it does) and a fresh
// fc-list shows every font; the times since start when lumload ended and when fc-list showed
// them.
struct Activated {
    double activatorEnded = 0;
    double listed = 0;
};

Activated waitUntilListed(const std::string& programFolder, int fonts,
                          const std::string& sessionFonts, Clock::time_point start) {
    Activated times;
    // lumload has started once the installation returns; it may start again, for a list
    // it found only later.
    for (pid_t activator = runningActivator(programFolder);
         activator > 0 || listWaits(programFolder); activator = runningActivator(programFolder)) {
        if (activator > 0) {
            platform::waitForEnd(activator);  // a pidfd: takes no CPU from lumload
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    times.activatorEnded = msSince(start);
    while (bench::listedBelow(sessionFonts) < fonts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    times.listed = msSince(start);
    return times;
}

// The second line of the phases: the moment the fonts became active, on the clock that every
// process shares (steady_clock is CLOCK_MONOTONIC), so that the bench measures it from its
// start of this process.
void printActiveAt(Clock::time_point active) {
    std::printf("active-at %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(active.time_since_epoch())
                        .count()));
}

// The program's side of an installation: the moment a fresh fc-list shows every font
// (ActiveWatch), and on until the installation and lumload have ended. Prints its phases.
int installSide(const std::string& archive, const std::string& programFolder, int fonts,
                const std::string& sessionFonts) {
    const auto start = Clock::now();
    ActiveWatch watch(sessionFonts, fonts);
    const Lumcore lumcore = bindLumcore(programFolder);
    pipeline::rg_KXZiTiChuLiLei pipeline(contextFor(programFolder, lumcore));
    pipeline.InstallFontArchive(archive);
    const double installed = msSince(start);
    const Activated activated = waitUntilListed(programFolder, fonts, sessionFonts, start);
    const Clock::time_point active = watch.activeAt();
    std::printf(
        "active %.1f ms, InstallFontArchive %.1f ms, lumload ended %.1f ms, fc-list shows all "
        "after its end %.1f ms\n",
        std::chrono::duration<double, std::milli>(active - start).count(), installed,
        activated.activatorEnded, activated.listed);
    printActiveAt(active);
    return 0;
}

// A preparation answer of the catalogue ({"stage":"fetch","done":N,...}): its stage, or
// "failed" for no answer, and its count.
struct Preparation {
    std::string stage = "failed";
    std::string done = "0";
};

Preparation preparationOf(const httplib::Result& answer) {
    Preparation read;
    if (!answer || answer->status != 200) {
        return read;
    }
    const std::string& body = answer->body;
    const std::string stageKey = "\"stage\":\"";
    const size_t stage = body.find(stageKey);
    if (stage != std::string::npos) {
        const size_t from = stage + stageKey.size();
        read.stage = body.substr(from, body.find('"', from) - from);
    }
    const std::string doneKey = "\"done\":";
    const size_t done = body.find(doneKey);
    if (done != std::string::npos) {
        const size_t from = done + doneKey.size();
        read.done = body.substr(from, body.find_first_not_of("0123456789", from) - from);
    }
    return read;
}

// The program's side of a click on a catalogue card's install button, from the click until
// a fresh fc-list shows every font of the family (ActiveWatch): what the page does (POST
// zhunbei, then jindu naming the progress it saw until the archive is ready, then "nzian"
// with the archive's address), then the pipeline's download, installation and lumload, on
// until they have ended. Prints its phases; exit status 1 when the preparation fails.
int clickSide(const std::string& origin, const std::string& cookie, const std::string& familyId,
              const std::string& archive, const std::string& programFolder, int fonts,
              const std::string& sessionFonts) {
    const auto start = Clock::now();
    ActiveWatch watch(sessionFonts, fonts);
    const Lumcore lumcore = bindLumcore(programFolder);
    pipeline::PipelineContext context = contextFor(programFolder, lumcore);
    context.catalogueAddress = origin + "/";
    pipeline::rg_KXZiTiChuLiLei pipeline(context);
    httplib::Client page(origin);
    page.set_read_timeout(120);
    const std::string query = "?id=" + percentEncode(familyId, isUnreservedInUri);
    const httplib::Headers headers = {{"Cookie", cookie}, {"Origin", origin}};
    Preparation seen =
        preparationOf(page.Post("/api/jiazu/zhunbei" + query, headers, "", "text/plain"));
    while (seen.stage != "ready") {
        if (seen.stage == "failed") {
            std::fprintf(stderr, "the catalogue did not prepare %s\n", familyId.c_str());
            return 1;
        }
        if (seen.stage == "none") {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        seen = preparationOf(page.Get(
            "/api/jiazu/jindu" + query + "&stage=" + seen.stage + "&done=" + seen.done, headers));
    }
    const double prepared = msSince(start);
    pipeline.QueueFontDownload(origin + archive, familyId);
    pipeline.waitForWorkers();
    const double installed = msSince(start);
    const Activated activated = waitUntilListed(programFolder, fonts, sessionFonts, start);
    const Clock::time_point active = watch.activeAt();
    std::printf(
        "archive ready %.1f ms, active %.1f ms, downloaded and installed %.1f ms, lumload ended "
        "%.1f ms, fc-list shows all after its end %.1f ms\n",
        prepared, std::chrono::duration<double, std::milli>(active - start).count(), installed,
        activated.activatorEnded, activated.listed);
    printActiveAt(active);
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
    if (args.size() == 8 && args[0] == "side-click") {
        return clickSide(args[1], args[2], args[3], args[4], args[5], std::atoi(args[6].c_str()),
                         args[7]);
    }
    std::fprintf(stderr,
                 "usage: pipeline_side side-download|side-install|side-inventory|side-click "
                 "ARGS\n");
    return 2;
}
