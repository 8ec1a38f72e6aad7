#include "tests/pipeline/pipeline_harness.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/path_join.h"
#include "common/program_folder.h"
#include "platform/process.h"
#include "tests/fontlib/lumcore_library.h"

namespace zandrel::test {
namespace {

// readlink adds no terminating zero, so the returned length sets the end. Any failure gives an
// empty string, also for a path that is not a link.
std::string linkTarget(const std::string& link) {
    char buffer[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
}

}  // namespace

PipelineHarness::PipelineHarness()
    : programFolder_(xdg_.makeFolder("Program Files Zandrel") + "/"),
      systemFonts_(xdg_.makeFolder("system fonts")) {
    // No window may wait for a click.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Each harness runs its own copy of lumload, so the executable's path tells its processes from
    // those of another harness.
    for (const char* file : {"lumload", "lumcore.so", "lumcorert.so"}) {
        std::filesystem::copy_file(binPath(file), programFolder_ + file);
    }
    mkdir((programFolder_ + "donwtmp").c_str(), 0755);
    mkdir((programFolder_ + "lianshiziti").c_str(), 0755);
}

PipelineHarness::~PipelineHarness() {
    // Runs before the members are destroyed, so the private folders still exist while lumload
    // finishes.
    waitForActivation();
}

pipeline::PipelineContext PipelineHarness::context(std::chrono::seconds stallLimit) {
    const LumcoreLibrary& lumcore = LumcoreLibrary::get();
    pipeline::PipelineContext context;
    context.programFolder = programFolder_;
    context.catalogueAddress = "http://127.0.0.1:9/";
    context.systemFontsFolder = systemFonts_;
    context.sessionFonts = {xdg_.dirs().runtimeDir, xdg_.dirs().configHome, xdg_.dirs().cacheHome};
    context.kxgetzitiname = lumcore.kxgetzitiname;
    context.meijuziti = lumcore.meijuziti;
    context.setProgress = [this](int position) {
        const std::lock_guard guard(lock_);
        progress_.push_back({position, static_cast<long>(gettid())});
    };
    context.showProgress = [this] {
        const std::lock_guard guard(lock_);
        ++shown_;
    };
    context.events.fontListed = [this](const std::string& faceName, const std::string& path,
                                       std::stop_token run) {
        record({"fontListed", {faceName, path}, std::move(run)});
    };
    context.events.fontDeleted = [this](bool deleted, const std::string& token) {
        record({"fontDeleted", {deleted ? "1" : "0", token}, {}});
    };
    context.stallLimit = stallLimit;
    return context;
}

std::string PipelineHarness::workPath(const std::string& name) const {
    return joinPath(programFolder_ + "donwtmp", name);
}

std::string PipelineHarness::copyToWork(const std::string& testDataName,
                                        const std::string& name) const {
    const std::string path = workPath(name);
    std::filesystem::copy_file(testData(testDataName), path);
    return path;
}

std::string PipelineHarness::storePath(const std::string& name) const {
    return joinPath(programFolder_ + "lianshiziti", name);
}

void PipelineHarness::record(const EventRecord& call) {
    std::function<void(const EventRecord&)> hook;
    {
        const std::lock_guard guard(lock_);
        hook = eventHook_;
    }
    if (hook) {
        hook(call);
    }
    const std::lock_guard guard(lock_);
    events_.push_back(call);
}

void PipelineHarness::onEvent(std::function<void(const EventRecord&)> hook) {
    const std::lock_guard guard(lock_);
    eventHook_ = std::move(hook);
}

std::vector<EventRecord> PipelineHarness::events() const {
    const std::lock_guard guard(lock_);
    return events_;
}

std::vector<ProgressRecord> PipelineHarness::progress() const {
    const std::lock_guard guard(lock_);
    return progress_;
}

int PipelineHarness::showCount() const {
    const std::lock_guard guard(lock_);
    return shown_;
}

std::set<std::string> PipelineHarness::entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty set instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::set<std::string> PipelineHarness::filesBelow(const std::string& folder) {
    std::set<std::string> files;
    std::error_code ec;
    // increment(ec) replaces ++ so that a failing step ends the walk instead of throwing. Links to
    // folders are not entered.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_directory()) {
            files.insert(std::filesystem::relative(it->path(), folder).string());
        }
    }
    return files;
}

void PipelineHarness::waitForActivation() const {
    const std::string activator = programFolder_ + "lumload";
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return;
    }
    std::vector<pid_t> running;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0 &&
            linkTarget("/proc/" + std::string(entry->d_name) + "/exe") == activator) {
            running.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(processes);
    for (const pid_t pid : running) {
        platform::waitForEnd(pid);
    }
}

std::set<std::string> PipelineHarness::activatedFiles() const {
    const std::string table = joinPath(xdg_.dirs().runtimeDir, "zandrel/fonts") + "/";
    const std::string via = joinPath(xdg_.dirs().runtimeDir, "zandrel/via") + "/";
    std::set<std::string> files;
    std::istringstream lines(freshFcList());
    std::string line;
    while (std::getline(lines, line)) {
        // fc-list writes "<path>: " for each face.
        while (!line.empty() && (line.back() == ' ' || line.back() == ':')) {
            line.pop_back();
        }
        if (line.rfind(table, 0) == 0) {
            // The file the entry links to; an installation's entries reach the store through
            // the table's link to its folder, which stands for the folder it names.
            std::string target = linkTarget(line);
            const std::string folder = folderOf(target);
            if (folder.rfind(via, 0) == 0) {
                target = withTrailingSlash(linkTarget(folder.substr(0, folder.size() - 1))) +
                         target.substr(folder.size());
            }
            files.insert(target.empty() ? line : target);
        }
    }
    return files;
}

}  // namespace zandrel::test
