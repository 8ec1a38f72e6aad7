// Face names per second: kxgetzitiname of lumcore.so against fc-scan given the same files in
// one invocation, warm and cold, over the system fonts folder and over a folder of copies
// of real fonts. Usage: face_names_bench [FONTS_FOLDER [COPIES]]

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/path_join.h"
#include "common/tree_delete.h"
#include "fontlib/lumcore.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kMaxCopiedFontSize = 2 << 20;

std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool isSfntFont(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc";
}

// count copies of the fonts of the list up to 2 MiB each, taken in turn.
std::vector<std::string> copyFonts(const std::vector<std::string>& fonts, const std::string& folder,
                                   int count) {
    std::vector<std::string> sources;
    for (const std::string& font : fonts) {
        if (isSfntFont(font) && fs::file_size(font) <= kMaxCopiedFontSize) {
            sources.push_back(font);
        }
    }
    std::vector<std::string> copies;
    for (int i = 0; i < count && !sources.empty(); ++i) {
        const std::string& source = sources[static_cast<size_t>(i) % sources.size()];
        const std::string copy = zandrel::joinPath(
            folder, std::to_string(i) + "-" + fs::path(source).filename().string());
        fs::copy_file(source, copy);
        copies.push_back(copy);
    }
    return copies;
}

struct Measure {
    double seconds = 0;
    size_t named = 0;
};

Measure runKxgetzitiname(lumcore_kxgetzitiname_fn kxgetzitiname,
                         const std::vector<std::string>& files) {
    Measure measure;
    const auto start = Clock::now();
    for (const std::string& file : files) {
        const char* name = kxgetzitiname(file.c_str());
        measure.named += name != nullptr && name[0] != '\0' ? 1 : 0;
    }
    measure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return measure;
}

Measure runFcScan(const std::vector<std::string>& files) {
    std::vector<char*> argv{const_cast<char*>("fc-scan"), const_cast<char*>("--format"),
                            const_cast<char*>("%{family}\n")};
    for (const std::string& file : files) {
        argv.push_back(const_cast<char*>(file.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measure measure;
    const auto start = Clock::now();
    pid_t child = -1;
    if (posix_spawnp(&child, "fc-scan", &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    measure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return measure;
}

bool dropPageCache() {
    sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3" << std::flush;
    return control.good();
}

// Share of the files' pages in the page cache, to show that a drop took effect.
double residentShare(const std::vector<std::string>& files) {
    const long page = sysconf(_SC_PAGESIZE);
    size_t resident = 0;
    size_t total = 0;
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0 || info.st_size == 0) {
            close(fd);
            continue;
        }
        const auto size = static_cast<size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (map == MAP_FAILED) {
            continue;
        }
        std::vector<unsigned char> pages((size + static_cast<size_t>(page) - 1) /
                                         static_cast<size_t>(page));
        if (mincore(map, size, pages.data()) == 0) {
            resident += static_cast<size_t>(std::count_if(
                pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
            total += pages.size();
        }
        munmap(map, size);
    }
    return total == 0 ? 0 : 100.0 * static_cast<double>(resident) / static_cast<double>(total);
}

void report(const char* set, const char* cache, size_t files, const Measure& ours,
            const Measure& theirs) {
    const double oursRate = static_cast<double>(files) / ours.seconds;
    const double theirsRate = static_cast<double>(files) / theirs.seconds;
    std::printf("%-26s %-5s %6zu %8zu %16.0f %12.0f %8.1fx\n", set, cache, files, ours.named,
                oursRate, theirsRate, oursRate / theirsRate);
}

template <typename Run>
Measure best(int rounds, Run run) {
    Measure fastest = run();
    for (int i = 1; i < rounds; ++i) {
        const Measure next = run();
        fastest = next.seconds < fastest.seconds ? next : fastest;
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fontsFolder = argc > 1 ? argv[1] : "/usr/share/fonts";
    const int copies = argc > 2 ? std::atoi(argv[2]) : 1000;

    void* library = dlopen(zandrel::joinPath(ZANDREL_BIN_DIR, "lumcore.so").c_str(), RTLD_NOW);
    const auto kxgetzitiname =
        library != nullptr
            ? reinterpret_cast<lumcore_kxgetzitiname_fn>(dlsym(library, "kxgetzitiname"))
            : nullptr;
    if (kxgetzitiname == nullptr) {
        std::fprintf(stderr, "cannot bind lumcore.so: %s\n", dlerror());
        return 1;
    }

    std::string scratch = (fs::temp_directory_path() / "face-names-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::vector<std::string> systemFiles = filesBelow(fontsFolder);
    const std::vector<std::string> copiedFiles = copyFonts(systemFiles, scratch, copies);
    const struct {
        std::string name;
        const std::vector<std::string>& files;
    } sets[] = {{fontsFolder, systemFiles},
                {std::to_string(copiedFiles.size()) + " copied fonts", copiedFiles}};

    std::printf("%-26s %-5s %6s %8s %16s %12s %9s\n", "files", "cache", "count", "named",
                "kxgetzitiname/s", "fc-scan/s", "ratio");
    for (const auto& set : sets) {
        kxgetzitiname(set.files.front().c_str());  // binds the support library
        runKxgetzitiname(kxgetzitiname, set.files);
        runFcScan(set.files);
        report(set.name.c_str(), "warm", set.files.size(),
               best(3, [&] { return runKxgetzitiname(kxgetzitiname, set.files); }),
               best(3, [&] { return runFcScan(set.files); }));
    }
    for (const auto& set : sets) {
        if (!dropPageCache()) {
            std::printf("cold: the page cache cannot be dropped here (needs root)\n");
            break;
        }
        const double residentAfterDrop = residentShare(set.files);
        const Measure ours = runKxgetzitiname(kxgetzitiname, set.files);
        dropPageCache();
        const Measure theirs = runFcScan(set.files);
        report(set.name.c_str(), "cold", set.files.size(), ours, theirs);
        std::printf("%-26s (%.1f%% of the files' pages cached after the drop)\n", "",
                    residentAfterDrop);
    }
    zandrel::deleteTree(scratch);
    return 0;
}
