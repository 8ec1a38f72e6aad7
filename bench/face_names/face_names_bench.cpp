// Face names: kxgetzitiname of lumcore.so against fc-scan, both as whole processes given the
// same files in one invocation (face_names_host binds lumcore.so as lumvane does), warm and
// with the page cache dropped before each side's run. The files are those both tools name,
// of the kinds both read (TTF, OTF, TTC, WOFF, WOFF2, Type 1): the system fonts folder's and
// copies of them. fc-scan reads every face of a collection where kxgetzitiname names the first.
// Rounds alternate which side goes first, after a warm-up round of each. face_names_host
// reads the names as lumvane's inventory does, on several threads; fc-scan is one thread.
// The copies go to the temporary folder (TMPDIR): on tmpfs they stay in memory when the page
// cache is dropped, which the output says.
// Usage: face_names_bench [FONTS_FOLDER [COPIES [ROUNDS]]]   (cold rounds need root)

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/support/rounds.h"
#include "bench/support/timed_run.h"
#include "common/cpu_cores.h"
#include "common/path_join.h"
#include "common/tree_delete.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kMaxCopiedFontSize = 2 << 20;
const char* const kKinds[] = {".ttf", ".otf", ".ttc", ".woff", ".woff2", ".t1", ".pfb", ".pfa"};

std::string lowerExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool ofAKindBothRead(const std::string& path) {
    const std::string extension = lowerExtension(path);
    return std::find(std::begin(kKinds), std::end(kKinds), extension) != std::end(kKinds);
}

std::vector<std::string> fontsBelow(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && ofAKindBothRead(entry.path().string())) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// count copies of the fonts up to 2 MiB each, taken in turn.
std::vector<std::string> copyFonts(const std::vector<std::string>& fonts, const std::string& folder,
                                   int count) {
    std::vector<std::string> sources;
    for (const std::string& font : fonts) {
        if (fs::file_size(font) <= kMaxCopiedFontSize) {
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

// Runs the program with the files after its own arguments; its output goes to the file given
// (or /dev/null). Returns the wall time in seconds.
double run(std::vector<std::string> command, const std::vector<std::string>& files,
           const std::string& output = "/dev/null") {
    command.insert(command.end(), files.begin(), files.end());
    return zandrel::bench::timedRun(command, output).seconds;
}

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

bool dropPageCache() {
    sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3" << std::flush;
    return control.good();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fontsFolder = argc > 1 ? argv[1] : "/usr/share/fonts";
    const int copies = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
    const std::string lumcore = zandrel::joinPath(ZANDREL_BIN_DIR, "lumcore.so");
    const std::vector<std::string> ours = {FACE_NAMES_HOST, lumcore};
    const std::vector<std::string> theirs = {"fc-scan", "--format", "%{file}\\n"};

    std::string scratch = (fs::temp_directory_path() / "face-names-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::vector<std::string> systemFiles = fontsBelow(fontsFolder);
    const std::vector<std::string> copied = copyFonts(systemFiles, scratch, copies);
    std::vector<std::string> candidates = systemFiles;
    candidates.insert(candidates.end(), copied.begin(), copied.end());

    // Only the files both name count: those kxgetzitiname gives a name and fc-scan lists.
    const std::string ourNames = zandrel::joinPath(scratch, "ours.txt");
    const std::string theirFiles = zandrel::joinPath(scratch, "theirs.txt");
    run(ours, candidates, ourNames);
    run(theirs, candidates, theirFiles);
    const std::vector<std::string> names = lines(ourNames);
    const std::vector<std::string> listed = lines(theirFiles);
    const std::set<std::string> listedSet(listed.begin(), listed.end());
    std::vector<std::string> files;
    for (size_t i = 0; i < candidates.size() && i < names.size(); ++i) {
        if (!names[i].empty() && listedSet.count(candidates[i]) != 0) {
            files.push_back(candidates[i]);
        }
    }
    std::printf("%zu files both name, of %zu candidates (%zu from %s, %zu copies); %d rounds\n",
                files.size(), candidates.size(), systemFiles.size(), fontsFolder.c_str(),
                copied.size(), rounds);
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average before: %.2f %.2f %.2f; %u usable cores, %u name readers\n", load[0],
                load[1], load[2], zandrel::usableCores(), zandrel::fileReaders());
    struct statfs scratchFs {};
    if (statfs(scratch.c_str(), &scratchFs) == 0 && scratchFs.f_type == TMPFS_MAGIC) {
        std::printf("the copies are on tmpfs: cold rounds read them from memory\n");
    }

    const zandrel::bench::Rounds warm = zandrel::bench::alternate(
        rounds, [&] { return run(ours, files); }, [&] { return run(theirs, files); });
    std::printf("warm (files in the page cache):\n");
    zandrel::bench::printSpread("face_names_host (lumcore)", warm.ours);
    zandrel::bench::printSpread("fc-scan", warm.theirs);
    std::printf("  median of per-round ratios fc-scan/lumcore: %.2fx (goal >= 10x)\n",
                1 / warm.medianRatio());
    std::printf("TABLE|kxgetzitiname, %zu files, warm|fc-scan, one call|%.2fx as fast|>= 10x\n",
                files.size(), 1 / warm.medianRatio());

    if (!dropPageCache()) {
        std::printf("cold: the page cache cannot be dropped here (needs root)\n");
    } else {
        const zandrel::bench::Rounds cold = zandrel::bench::alternate(
            rounds,
            [&] {
                dropPageCache();
                return run(ours, files);
            },
            [&] {
                dropPageCache();
                return run(theirs, files);
            });
        std::printf("cold (page cache dropped before each run):\n");
        zandrel::bench::printSpread("face_names_host (lumcore)", cold.ours);
        zandrel::bench::printSpread("fc-scan", cold.theirs);
        std::printf("  median of per-round ratios fc-scan/lumcore: %.2fx (goal >= 5x)\n",
                    1 / cold.medianRatio());
        std::printf("TABLE|kxgetzitiname, %zu files, cold|fc-scan, one call|%.2fx as fast|>= 5x\n",
                    files.size(), 1 / cold.medianRatio());
    }
    getloadavg(load, 3);
    std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    zandrel::deleteTree(scratch);
    return 0;
}
