#include "platform/session_fonts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "common/ascii_case.h"
#include "common/cpu_cores.h"
#include "common/files.h"
#include "common/folder_walk.h"
#include "common/markup_escape.h"
#include "common/path_join.h"
#include "common/percent_encoding.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"

// Layout below <runtime>/zandrel:
//   fonts/<run>-<part>/<hash><ext>  one entry per active file. Each folder is scanned (and
//                          cached) by fontconfig on its own, so a change costs a scan of the
//                          folders it touches. New files go into a run of their own, in parts of
//                          a few entries that are scanned side by side; runs of one size class
//                          merge into one of the next (log-structured), which keeps the number of
//                          folders, and so every program's start, small. Nothing else lives in
//                          fonts/: it is the folder fontconfig scans, recursively.
//   refs/<hash>            for each active file a link whose text is "<count>\n<entry name>", or
//                          for one reference to a linked entry a second name of that entry; the
//                          entry is found in whichever folder holds it, so merges move entries
//                          without rewriting references
//   refs/state             lock for every change; the table folder's pending flag, the last stamp
//   refs/pending           names of the folders changed since the last makeVisible, one a line
//   via/<key>              a link to the folder where an addition's stand-ins wait, turned to the
//                          files' own folder once they are there; its entries link through it

namespace zandrel::platform {
namespace {

constexpr std::string_view kConfName = "50-zandrel-session.conf";
// The folders of the user's configuration that hold the fontconfig file, below configHome.
constexpr std::string_view kConfFolders[] = {"fontconfig", "fontconfig/conf.d"};
// Left in each of those folders that we made, so that only those go with the file:
// fontconfig reads only files whose names start with a digit and end in ".conf".
constexpr std::string_view kMadeMarker = ".made-by-zandrel";
constexpr size_t kPartSize = 16;     // entries a new part takes before the next part opens
constexpr size_t kMaxParts = 16;     // parts of one run: folders scanned side by side
constexpr size_t kRunsPerClass = 4;  // runs of one size class merge into one of the next

// The shared state file: at kTableFlag a flag for the table folder itself, changed since the
// last makeVisible, and at kStampOffset the last modification time given to the table's folders.
constexpr off_t kTableFlag = 16;
constexpr off_t kStampOffset = 24;
struct SharedState {
    char tablePending = '0';
    std::array<std::int64_t, 2> stamp{};  // seconds, nanoseconds
};

bool isLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The modification time for a change made now. fontconfig tells a running program about a
// change only when a folder's second is later than the second in which the program last
// looked, so the change gets the next second. Every change also needs a time of its own, as
// caches are valid for an exact time: a second change within that second keeps the second and
// takes the next nanosecond. Stamps never run ahead of the clock by more than a second, since
// fontconfig ignores a future time as a clock problem and a desktop's font monitor, checking
// two seconds after the last change, would then never learn of it.
timespec nextStamp(const timespec& previous) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec next{now.tv_sec + 1, 0};
    if (isLater(next, previous)) {
        return next;
    }
    if (previous.tv_nsec + 1 < 1000000000L) {
        return {previous.tv_sec, previous.tv_nsec + 1};
    }
    return {previous.tv_sec + 1, 0};
}

using files::lastError;

bool makeFolder(const std::string& path, mode_t mode, std::error_code& ec) {
    ec.clear();
    files::createFolders(path, ec, mode);
    return !ec;
}

// Table files live in the runtime folder, gone with the session: syncing buys nothing. Their
// temporary files stay out of the folders fontconfig scans.
bool writeTableFile(const std::string& path, const std::string& temporaryFolder,
                    std::string_view content, mode_t mode, std::error_code& ec) {
    return files::writeFileAtomically(path, content, mode, ec,
                                      {.temporaryFolder = temporaryFolder, .durable = false});
}

// Lexical only: the path names the file as the caller does, like a Windows full path name.
std::string absolutePath(const std::string& file) {
    std::error_code fsError;
    std::filesystem::path path = std::filesystem::absolute(file, fsError);
    if (fsError) {
        path = file;
    }
    std::string normal = path.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

std::uint64_t mix64(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// 128 bits of two unrelated hashes: names stay short while a collision stays out of reach.
std::string pathKey(std::string_view path) {
    std::uint64_t fnv = 0xcbf29ce484222325ULL;
    std::uint64_t other = 0x9e3779b97f4a7c15ULL;
    for (const unsigned char c : path) {
        fnv = (fnv ^ c) * 0x100000001b3ULL;
        other = mix64(other + c);
    }
    std::string key;
    for (const std::uint64_t part : {mix64(fnv), other}) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            appendHexByte(key, static_cast<unsigned char>((part >> shift) & 0xff));
        }
    }
    return key;
}

std::string lowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // "name.<very long tail>" has no font extension worth keeping; the entry name stays short.
    if (extension.size() > 16) {
        return {};
    }
    return asciiLower(extension);
}

struct Reference {
    long count = 0;
    std::string entry;
};

// The reference of the file with the key: "<count>\n<entry>" (a table of an earlier version
// wrote the file's path after another line break), or the path a linked entry leads to when the
// reference is that entry's second name, which stands for one reference.
bool parseReference(const std::string& content, const std::string& key, Reference& ref) {
    if (!content.empty() && content[0] == '/') {
        ref = Reference{1, key + lowerExtension(content)};
        return true;
    }
    const size_t first = content.find('\n');
    if (first == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    ref.count = std::strtol(content.c_str(), &end, 10);
    ref.entry = content.substr(first + 1, content.find('\n', first + 1) - first - 1);
    return end == content.c_str() + first && ref.count > 0 && !ref.entry.empty() &&
           ref.entry.find('/') == std::string::npos;
}

std::string sfntExtension(const std::string& sfnt) {
    if (sfnt.compare(0, 4, "OTTO") == 0) {
        return ".otf";
    }
    if (sfnt.compare(0, 4, "ttcf") == 0) {
        return ".ttc";
    }
    return ".ttf";
}

// A font file as FreeType reads it, with its first bytes read once: opening a face reads
// the header and the table directory a dozen times over, once for each font driver that
// looks at the file.
struct FontFile {
    static constexpr size_t kHeadSize = 4096;

    FontFile(UniqueFd file, off_t fileSize)
        : fd(std::move(file)), size(static_cast<size_t>(fileSize)) {
        const ssize_t got = files::retryOnInterrupt(
            [&] { return pread(fd.get(), head.data(), std::min<size_t>(head.size(), size), 0); });
        headSize = got > 0 ? static_cast<size_t>(got) : 0;
    }

    // The first four bytes are those of a WOFF or WOFF2 file.
    bool isWoff() const {
        return headSize >= 4 && (std::memcmp(head.data(), "wOFF", 4) == 0 ||
                                 std::memcmp(head.data(), "wOF2", 4) == 0);
    }

    UniqueFd fd;
    size_t size;
    std::array<unsigned char, kHeadSize> head{};
    size_t headSize = 0;
};

// Reads at an offset of the font file; a count of 0 is a seek, where 0 means success.
unsigned long readAt(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                     unsigned long count) {
    if (count == 0) {
        return offset <= stream->size ? 0 : 1;
    }
    const auto& file = *static_cast<const FontFile*>(stream->descriptor.pointer);
    if (offset < file.headSize && count <= file.headSize - offset) {
        std::memcpy(buffer, file.head.data() + offset, count);
        return count;
    }
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got = files::retryOnInterrupt([&] {
            return pread(file.fd.get(), buffer + done, count - done,
                         static_cast<off_t>(offset + done));
        });
        if (got <= 0) {
            break;
        }
        done += static_cast<unsigned long>(got);
    }
    return done;
}

// A font opened by FreeType through reads of the file, not through FreeType's own mapping of
// the whole file: mapping and unmapping each file costs more than the few reads that counting
// its faces takes.
class Face {
public:
    // The file stays with the caller while the face lives.
    Face(FT_Library library, const FontFile& file, FT_Long index) {
        stream_.descriptor.pointer = const_cast<FontFile*>(&file);
        stream_.size = static_cast<unsigned long>(file.size);
        stream_.read = readAt;
        FT_Open_Args args{};
        args.flags = FT_OPEN_STREAM;
        args.stream = &stream_;
        if (FT_Open_Face(library, &args, index, &face_) != 0) {
            face_ = nullptr;
        }
    }
    ~Face() {
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    int faceCount() const { return face_ != nullptr ? static_cast<int>(face_->num_faces) : 0; }

    // The whole font as FreeType sees it after unwrapping WOFF/WOFF2.
    bool sfnt(std::string& data) const {
        FT_ULong length = 0;
        if (face_ == nullptr || FT_Load_Sfnt_Table(face_, 0, 0, nullptr, &length) != 0 ||
            length < 12) {
            return false;
        }
        data.resize(length);
        return FT_Load_Sfnt_Table(face_, 0, 0, reinterpret_cast<FT_Byte*>(data.data()), &length) ==
               0;
    }

private:
    FT_StreamRec stream_{};
    FT_Face face_ = nullptr;
};

bool lockExclusive(int fd, std::error_code& ec) {
    if (files::retryOnInterrupt([fd] { return flock(fd, LOCK_EX); }) != 0) {
        ec = lastError();
        return false;
    }
    return true;
}

// Serialises changes of the table between processes (the state's mutex does it for threads).
class TableLock {
public:
    TableLock(int fd, std::error_code& ec) : fd_(fd) {
        if (!lockExclusive(fd_, ec)) {
            fd_ = -1;
        }
    }
    ~TableLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
        }
    }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// The user's configuration, with the user's cache folder first: fontconfig writes into the
// first writable cache folder, which for root would otherwise be the system's.
FcConfig* newFontconfig(const std::string& cacheHome) {
    FcConfig* config = FcConfigCreate();
    if (config != nullptr && !cacheHome.empty()) {
        const std::string memory = "<fontconfig><cachedir>" +
                                   escapeMarkup(joinPath(cacheHome, "fontconfig")) +
                                   "</cachedir></fontconfig>";
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(memory.c_str()),
                                       FcFalse);
    }
    if (config != nullptr && !FcConfigParseAndLoad(config, nullptr, FcTrue)) {
        FcConfigDestroy(config);
        config = FcInitLoadConfig();
    }
    return config;
}

// The run a table folder belongs to: its name up to the '-' of the part. A folder of an older
// table (a bare hex digit) is a run of one part.
std::string runOf(std::string_view folderName) {
    return std::string(folderName.substr(0, folderName.find('-')));
}

std::string partName(const std::string& run, size_t part) {
    return run + "-" + std::to_string(part);
}

// Which part of its run a new entry goes to: parts fill up one after the other, so that a few
// additions make one small folder; past the last part they take turns.
size_t partFor(size_t added) {
    return added < kPartSize * kMaxParts ? added / kPartSize : added % kMaxParts;
}

// Runs of sizes within a factor of kRunsPerClass share a class.
int sizeClass(size_t entries) {
    int level = 0;
    for (; entries >= kRunsPerClass; entries /= kRunsPerClass) {
        ++level;
    }
    return level;
}

struct TablePart {
    std::string name;
    std::vector<std::string> entries;
};

struct TableRun {
    std::vector<TablePart> parts;
    size_t size() const {
        size_t total = 0;
        for (const auto& part : parts) {
            total += part.entries.size();
        }
        return total;
    }
};

// The table's folders by run, with their entries.
std::map<std::string, TableRun> readLayout(const std::string& fontsFolder) {
    std::map<std::string, TableRun> runs;
    std::vector<TablePart>* parts = nullptr;
    walkFolder(fontsFolder, SymlinkRule::keep, [&](const WalkEntry& entry) {
        const bool topLevel = entry.path.size() == fontsFolder.size() + 1 + entry.name.size();
        if (topLevel) {
            if (entry.kind != EntryKind::folder) {
                return false;
            }
            parts = &runs[runOf(entry.name)].parts;
            parts->push_back({std::string(entry.name), {}});
            return true;
        }
        if (parts != nullptr && entry.kind != EntryKind::folder) {
            parts->back().entries.emplace_back(entry.name);
        }
        return false;
    });
    return runs;
}

// The smallest run number that names no folder of the table.
std::string freeRun(const std::map<std::string, TableRun>& runs) {
    for (size_t number = 0;; ++number) {
        std::string run = std::to_string(number);
        if (runs.find(run) == runs.end()) {
            return run;
        }
    }
}

}  // namespace

struct SessionFontTable::State {
    SessionFontRoots roots;
    std::string fontsFolder;
    std::string refsFolder;
    UniqueFd stateFd;
    UniqueFd pendingFd;  // refs/pending, appended to
    FT_Library freetype = nullptr;
    FcConfig* fontconfig = nullptr;
    std::future<FcConfig*> fontconfigLoading;  // started by prepare(), taken by loadFontconfig()
    bool ready = false;
    // The run this object adds new entries to until the next makeVisible; empty before.
    std::string openRun;
    size_t openRunAdded = 0;
    std::string openFolder;  // the part the last new entry went to, known to exist
    std::mutex mutex;        // held through every call: FreeType and fontconfig objects are shared
    std::mutex fontconfigMutex;  // the threads of addAll take the configuration once

    ~State() {
        if (fontconfigLoading.valid()) {
            fontconfig = fontconfigLoading.get();
        }
        if (fontconfig != nullptr) {
            FcConfigDestroy(fontconfig);
        }
        if (freetype != nullptr) {
            FT_Done_FreeType(freetype);
        }
    }

    // Creates the folders and the fontconfig file on first use; the constructor cannot fail.
    bool prepare(std::error_code& ec) {
        if (ready) {
            return true;
        }
        std::string runtime = roots.runtimeDir;
        if (runtime.empty()) {
            runtime = "/tmp/zandrel-" + std::to_string(getuid());
            if (!makeFolder(runtime, 0700, ec)) {
                return false;
            }
            // Someone else's folder in /tmp must not receive our fonts.
            struct stat info {};
            if (lstat(runtime.c_str(), &info) != 0) {
                ec = lastError();
                return false;
            }
            if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
                ec = std::error_code(EACCES, std::system_category());
                return false;
            }
        }
        const std::string base = joinPath(absolutePath(runtime), "zandrel");
        fontsFolder = joinPath(base, "fonts");
        refsFolder = joinPath(base, "refs");
        if (!makeFolder(base, 0700, ec) || !makeFolder(refsFolder, 0700, ec)) {
            return false;
        }
        if (!stateFd.valid()) {
            stateFd.reset(
                open(joinPath(refsFolder, "state").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (!stateFd.valid()) {
                ec = lastError();
                return false;
            }
        }
        if (!pendingFd.valid()) {
            pendingFd.reset(open(joinPath(refsFolder, "pending").c_str(),
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
            if (!pendingFd.valid()) {
                ec = lastError();
                return false;
            }
        }
        // A new table folder needs its cache too, or the first program to list fonts builds
        // it, wherever that program may write.
        if (mkdir(fontsFolder.c_str(), 0755) == 0) {
            if (!lockExclusive(stateFd.get(), ec)) {
                return false;
            }
            const bool marked = markTablePending(ec);
            flock(stateFd.get(), LOCK_UN);
            if (!marked) {
                return false;
            }
        } else if (errno != EEXIST) {
            ec = lastError();
            return false;
        }
        if (freetype == nullptr && FT_Init_FreeType(&freetype) != 0) {
            freetype = nullptr;
            ec = std::error_code(ENOMEM, std::system_category());
            return false;
        }
        if (!writeFontconfigFile(ec)) {
            return false;
        }
        if (fontconfig == nullptr && !fontconfigLoading.valid()) {
            startLoadingFontconfig();
        }
        ready = true;
        return true;
    }

    bool writeFontconfigFile(std::error_code& ec) const {
        if (roots.configHome.empty()) {
            return true;
        }
        const std::string folder = joinPath(roots.configHome, "fontconfig/conf.d");
        const std::string path = joinPath(folder, kConfName);
        const std::string content =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<!-- Fonts activated for this login session by Zandrel. -->\n"
            "<fontconfig>\n"
            "  <dir>" +
            escapeMarkup(fontsFolder) +
            "</dir>\n"
            "</fontconfig>\n";
        std::error_code unread;
        if (files::readWholeFile(path, unread) == content) {
            return true;
        }
        files::createFolders(roots.configHome, ec);
        for (const std::string_view name : kConfFolders) {
            const std::string made = joinPath(roots.configHome, name);
            if (mkdir(made.c_str(), 0755) == 0) {
                // Without its marker the folder only stays after an uninstall.
                std::error_code unmarked;
                files::writeFileAtomically(joinPath(made, kMadeMarker), "", 0644, unmarked,
                                           {.temporaryFolder = {}, .durable = false});
            } else if (errno != EEXIST) {
                ec = lastError();
                return false;
            }
        }
        return !ec && writeTableFile(path, folder, content, 0644, ec);
    }

    std::string tableFolder(const std::string& name) const { return joinPath(fontsFolder, name); }

    bool readShared(SharedState& shared, std::error_code& ec) const {
        shared = SharedState{};
        const ssize_t flag = pread(stateFd.get(), &shared.tablePending, 1, kTableFlag);
        const ssize_t stamp =
            pread(stateFd.get(), shared.stamp.data(), sizeof shared.stamp, kStampOffset);
        if (flag < 0 || stamp < 0) {
            ec = lastError();
            return false;
        }
        if (static_cast<size_t>(stamp) != sizeof shared.stamp) {
            shared.stamp.fill(0);
        }
        return true;
    }

    bool markTablePending(std::error_code& ec) const {
        if (pwrite(stateFd.get(), "1", 1, kTableFlag) != 1) {
            ec = lastError();
            return false;
        }
        return true;
    }

    // One line per change: makeVisible takes each folder once.
    bool markPending(const std::string& folderName, std::error_code& ec) const {
        if (!files::writeAll(pendingFd.get(), folderName + "\n")) {
            ec = lastError();
            return false;
        }
        return true;
    }

    // The folders named in refs/pending, which is emptied.
    std::set<std::string> takePending(std::error_code& ec) const {
        std::set<std::string> folders;
        const std::optional<std::string> text =
            files::readWholeFile(joinPath(refsFolder, "pending"), ec);
        if (ec) {
            return folders;
        }
        std::string_view rest = text ? std::string_view(*text) : std::string_view();
        for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            if (end > 0) {
                folders.emplace(rest.substr(0, end));
            }
            rest.remove_prefix(end + 1);
        }
        if (ftruncate(pendingFd.get(), 0) != 0) {
            ec = lastError();
        }
        return folders;
    }

    bool writeShared(const SharedState& shared, std::error_code& ec) const {
        if (pwrite(stateFd.get(), &shared.tablePending, 1, kTableFlag) != 1 ||
            pwrite(stateFd.get(), shared.stamp.data(), sizeof shared.stamp, kStampOffset) !=
                static_cast<ssize_t>(sizeof shared.stamp)) {
            ec = lastError();
            return false;
        }
        return true;
    }

    static std::string referenceText(const Reference& ref) {
        return std::to_string(ref.count) + "\n" + ref.entry;
    }

    // The text of a reference. References are links, each made in one call, where a file of its
    // own took an open, a write, a close and a block of data per font on a disk file system; a
    // table of an earlier version held such files, which are read as they are. Empty without ec
    // when there is none.
    static std::optional<std::string> readReference(const std::string& refPath,
                                                    std::error_code& ec) {
        ec.clear();
        // A link's text is shorter than PATH_MAX: a second name of an entry holds a whole path.
        std::string text(PATH_MAX, '\0');
        const ssize_t length = readlink(refPath.c_str(), text.data(), text.size());
        if (length >= 0) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        if (errno == EINVAL) {
            return files::readWholeFile(refPath, ec);
        }
        if (errno != ENOENT) {
            ec = lastError();
        }
        return std::nullopt;
    }

    // The reference of a file that has none yet; the table is locked, so nothing else makes one.
    // The first reference to a linked entry is a second name of that link, which costs no inode
    // of its own; the link leads to a path that has the entry's extension.
    static bool createReference(const std::string& refPath, const Reference& ref,
                                const std::string& linkedEntry, std::error_code& ec) {
        if (ref.count == 1 && !linkedEntry.empty()
                ? link(linkedEntry.c_str(), refPath.c_str()) != 0
                : symlink(referenceText(ref).c_str(), refPath.c_str()) != 0) {
            ec = lastError();
            return false;
        }
        return true;
    }

    // Replaces a reference at once: a link with the new text, beside it under a dot-name, is
    // renamed over it.
    bool writeReference(const std::string& refPath, const Reference& ref,
                        std::error_code& ec) const {
        const std::string beside =
            joinPath(refsFolder, "." + refPath.substr(refsFolder.size() + 1));
        unlink(beside.c_str());
        if (symlink(referenceText(ref).c_str(), beside.c_str()) != 0 ||
            rename(beside.c_str(), refPath.c_str()) != 0) {
            ec = lastError();
            unlink(beside.c_str());
            return false;
        }
        return true;
    }

    // The table folder that holds the entry; empty when none does.
    std::string folderHolding(const std::string& entry) const {
        std::string holder;
        walkFolder(fontsFolder, SymlinkRule::keep, [&](const WalkEntry& folder) {
            struct stat info {};
            if (holder.empty() && folder.kind == EntryKind::folder &&
                lstat(joinPath(folder.path, entry).c_str(), &info) == 0) {
                holder = folder.name;
            }
            return false;
        });
        return holder;
    }

    // A run for new entries: one that removals left empty, or a number no folder has.
    std::string newRun() const {
        const std::map<std::string, TableRun> runs = readLayout(fontsFolder);
        const auto empty = std::find_if(runs.begin(), runs.end(),
                                        [](const auto& run) { return run.second.size() == 0; });
        return empty != runs.end() ? empty->first : freeRun(runs);
    }

    // The time for changes made now, later than every time given before (see nextStamp).
    timespec takeStamp(SharedState& shared) const {
        timespec previous{static_cast<time_t>(shared.stamp[0]), static_cast<long>(shared.stamp[1])};
        struct stat info {};
        if (stat(fontsFolder.c_str(), &info) == 0 && isLater(info.st_mtim, previous)) {
            previous = info.st_mtim;
        }
        const timespec stamp = nextStamp(previous);
        shared.stamp = {stamp.tv_sec, stamp.tv_nsec};
        return stamp;
    }

    // Stamps a folder with the time of its change and rebuilds its cache.
    bool publishFolder(const std::string& folder, const timespec& stamp, std::error_code& ec) {
        const timespec times[2] = {{0, UTIME_OMIT}, stamp};
        if (utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0) {
            ec = lastError();
            return false;
        }
        FcConfig* config = loadFontconfig();
        FcCache* cache =
            config == nullptr
                ? nullptr
                : FcDirCacheRead(reinterpret_cast<const FcChar8*>(folder.c_str()), FcTrue, config);
        if (cache != nullptr) {
            FcDirCacheUnload(cache);
        }
        return cache != nullptr;
    }

    // The folder a new entry goes to: a part of this object's open run, which the first new
    // entry after makeVisible opens (a run left empty by removals is taken again). Returns its
    // name, or empty with ec set.
    std::string folderForNewEntry(std::error_code& ec) {
        if (openRun.empty()) {
            openRun = newRun();
            openRunAdded = 0;
            openFolder.clear();
        }
        std::string name = partName(openRun, partFor(openRunAdded));
        if (name != openFolder && !makeFolder(tableFolder(name), 0755, ec)) {
            return {};
        }
        openFolder = name;
        return name;
    }

    // Moves the entries of the runs into one new run, in as many parts as its size asks for.
    // Returns the new parts; the emptied folders go.
    std::vector<std::string> mergeRuns(const std::vector<std::string>& merged,
                                       std::map<std::string, TableRun>& runs,
                                       std::vector<std::string>& removedFolders) {
        const std::string run = freeRun(runs);
        TableRun& target = runs[run];
        size_t total = 0;
        for (const auto& name : merged) {
            total += runs[name].size();
        }
        const size_t partCount =
            std::clamp<size_t>((total + kPartSize - 1) / kPartSize, 1, kMaxParts);
        for (size_t part = 0; part < partCount; ++part) {
            target.parts.push_back({partName(run, part), {}});
            std::error_code unmade;
            makeFolder(tableFolder(target.parts.back().name), 0755, unmade);
        }
        size_t next = 0;
        std::vector<std::string> kept;
        for (const auto& name : merged) {
            for (TablePart& part : runs[name].parts) {
                std::vector<std::string> left;
                for (const std::string& entry : part.entries) {
                    TablePart& to = target.parts[next % partCount];
                    if (rename(joinPath(tableFolder(part.name), entry).c_str(),
                               joinPath(tableFolder(to.name), entry).c_str()) == 0) {
                        to.entries.push_back(entry);
                        ++next;
                    } else {
                        left.push_back(entry);
                    }
                }
                part.entries = std::move(left);
                if (part.entries.empty() && rmdir(tableFolder(part.name).c_str()) == 0) {
                    removedFolders.push_back(part.name);
                } else {
                    kept.push_back(part.name);
                }
            }
            runs.erase(name);
        }
        std::vector<std::string> changed = kept;
        for (const TablePart& part : runs[run].parts) {
            changed.push_back(part.name);
        }
        return changed;
    }

    // Merges runs while kRunsPerClass of them share a size class, smallest class first.
    // Each entry is scanned again once per class it passes, so a new entry costs a scan of its
    // own small run rather than of a share of the whole table. Runs that removals emptied go
    // at a later change than the one that publishes their emptying (until then a new run may
    // take them).
    void compact(std::set<std::string>& changed, std::vector<std::string>& removedFolders) {
        std::map<std::string, TableRun> runs = readLayout(fontsFolder);
        for (auto run = runs.begin(); run != runs.end();) {
            const auto& parts = run->second.parts;
            const bool untouched =
                std::none_of(parts.begin(), parts.end(),
                             [&](const TablePart& part) { return changed.count(part.name) > 0; });
            if (run->second.size() > 0 || !untouched) {
                ++run;
                continue;
            }
            for (const TablePart& part : parts) {
                if (rmdir(tableFolder(part.name).c_str()) == 0) {
                    removedFolders.push_back(part.name);
                }
            }
            run = runs.erase(run);
        }
        for (;;) {
            std::map<int, std::vector<std::string>> classes;
            for (const auto& [name, run] : runs) {
                if (run.size() > 0) {
                    classes[sizeClass(run.size())].push_back(name);
                }
            }
            const auto full = std::find_if(classes.begin(), classes.end(), [](const auto& level) {
                return level.second.size() >= kRunsPerClass;
            });
            if (full == classes.end()) {
                return;
            }
            for (const std::string& name : full->second) {
                for (const TablePart& part : runs[name].parts) {
                    changed.erase(part.name);
                }
            }
            for (const std::string& name : mergeRuns(full->second, runs, removedFolders)) {
                changed.insert(name);
            }
        }
    }

    // One more reference to the file, with the table locked. A new entry goes into the folder
    // newFolder names (made when missing), which newEntryFolder then tells. The file is read
    // from readFrom, and a new link points there, when that is not empty. Returns the faces; 0
    // for a file that is not a font or on an OS error (ec set).
    int addReference(FT_Library library, const std::string& fontFile, const std::string& readFrom,
                     const std::function<std::string(std::error_code&)>& newFolder,
                     std::string& newEntryFolder, std::error_code& ec) const {
        const std::string path = absolutePath(fontFile);
        const std::string source = readFrom.empty() ? path : absolutePath(readFrom);
        UniqueFd fd(open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            ec = lastError();
            return 0;
        }
        struct stat info {};
        if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return 0;
        }
        const FontFile file(std::move(fd), info.st_size);
        const bool woff = file.isWoff();
        // Face index -1 only counts the faces; a WOFF file is opened for real to unwrap it.
        const Face face(library, file, woff ? 0 : -1);
        const int faces = face.faceCount();
        if (faces <= 0) {
            return 0;
        }

        const std::string key = pathKey(path);
        const std::string refPath = joinPath(refsFolder, key);
        const std::optional<std::string> content = readReference(refPath, ec);
        if (ec) {
            return 0;
        }
        Reference ref;
        const bool counted = content && parseReference(*content, key, ref);
        if (counted && !folderHolding(ref.entry).empty()) {
            ++ref.count;
            return writeReference(refPath, ref, ec) ? faces : 0;
        }

        // First reference, or the entry went missing: (re)create it. The reference comes after
        // the entry, so a process that dies in between leaves no count without an entry.
        const std::string folderName = newFolder(ec);
        if (folderName.empty()) {
            return 0;
        }
        const std::string folder = tableFolder(folderName);
        ref = Reference{counted ? ref.count + 1 : 1, key + lowerExtension(path)};
        if (woff) {
            // HarfBuzz cannot shape WOFF, so the table holds the plain font instead of a link.
            std::string sfnt;
            if (!face.sfnt(sfnt)) {
                return 0;
            }
            ref.entry = key + sfntExtension(sfnt);
            if (!writeTableFile(joinPath(folder, ref.entry), refsFolder, sfnt, 0644, ec)) {
                return 0;
            }
        } else {
            const std::string link = joinPath(folder, ref.entry);
            // A link left by a process that died before it counted the reference is replaced; a
            // part that another process's merge emptied and took away is made again.
            const auto linked = [&] {
                if (symlink(source.c_str(), link.c_str()) == 0) {
                    return true;
                }
                if (errno == EEXIST) {
                    return unlink(link.c_str()) == 0 && symlink(source.c_str(), link.c_str()) == 0;
                }
                return errno == ENOENT && makeFolder(folder, 0755, ec) &&
                       symlink(source.c_str(), link.c_str()) == 0;
            };
            if (!linked()) {
                ec = lastError();
                return 0;
            }
        }
        const bool referenced =
            content ? writeReference(refPath, ref, ec)
                    : createReference(refPath, ref,
                                      woff ? std::string() : joinPath(folder, ref.entry), ec);
        if (!referenced) {
            unlink(joinPath(folder, ref.entry).c_str());
            return 0;
        }
        newEntryFolder = folderName;
        return faces;
    }

    // One reference less, with the table locked; the file leaves the table at zero. True when
    // one was dropped.
    bool dropReference(const std::string& fontFile, std::error_code& ec) const {
        const std::string key = pathKey(absolutePath(fontFile));
        const std::string refPath = joinPath(refsFolder, key);
        const std::optional<std::string> content = readReference(refPath, ec);
        if (!content) {
            return false;
        }
        Reference ref;
        if (!parseReference(*content, key, ref)) {
            // Torn by a crash: the file still was in the table, so this ends it.
            ref = Reference{1, {}};
        }
        if (ref.count > 1) {
            --ref.count;
            return writeReference(refPath, ref, ec);
        }
        const std::string folderName = ref.entry.empty() ? std::string() : folderHolding(ref.entry);
        if (!folderName.empty()) {
            const std::string entry = joinPath(tableFolder(folderName), ref.entry);
            if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
                ec = lastError();
                return false;
            }
        }
        if (unlink(refPath.c_str()) != 0 && errno != ENOENT) {
            ec = lastError();
            return false;
        }
        return folderName.empty() || markPending(folderName, ec);
    }

    // The table's link to the stand-ins' folder, which their entries go through: a name of its
    // own below via/, as entries of earlier additions may still go through theirs. Empty with ec
    // set on failure.
    std::string linkToStandIns(const std::string& standInFolder, std::error_code& ec) const {
        const std::string folder = folderOf(fontsFolder) + "via";
        if (!makeFolder(folder, 0700, ec)) {
            return {};
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        for (unsigned attempt = 0;; ++attempt) {
            const std::string link = joinPath(
                folder, pathKey(standInFolder + "\n" + std::to_string(getpid()) + "\n" +
                                std::to_string(now.tv_sec) + "." + std::to_string(now.tv_nsec) +
                                "\n" + std::to_string(attempt)));
            if (symlink(standInFolder.c_str(), link.c_str()) == 0) {
                return link;
            }
            if (errno != EEXIST) {
                ec = lastError();
                return {};
            }
        }
    }

    // The end of an addition with stand-ins, once every cache is built: the link that their
    // entries go through is turned to the files' own folder (one rename, so the table's folders
    // and their caches stay as they are: the caches hold the entries' names and what was read
    // through them). Then the files not in place leave the table, which changes their folders
    // for makeVisible to publish.
    void settleStandIns(const std::vector<std::string>& fontFiles, const StandIns& standIns,
                        const std::string& via, const std::string& ownFolder,
                        std::vector<int>& faces, std::error_code& firstError) const {
        std::vector<bool> inPlace = standIns.inPlace ? standIns.inPlace() : std::vector<bool>();
        inPlace.resize(fontFiles.size(), false);
        const auto keep = [&](const std::error_code& error) {
            if (error && !firstError) {
                firstError = error;
            }
        };
        // A dot-name beside it until the rename puts it in place.
        const std::string turned = joinPath(folderOf(via), "." + via.substr(folderOf(via).size()));
        unlink(turned.c_str());
        if (symlink(ownFolder.c_str(), turned.c_str()) != 0 ||
            rename(turned.c_str(), via.c_str()) != 0) {
            keep(lastError());
            unlink(turned.c_str());
            std::fill(inPlace.begin(), inPlace.end(), false);
        }
        for (size_t i = 0; i < fontFiles.size(); ++i) {
            if (i < standIns.readFrom.size() && !standIns.readFrom[i].empty() && !inPlace[i] &&
                faces[i] > 0) {
                std::error_code error;
                dropReference(fontFiles[i], error);
                keep(error);
                faces[i] = 0;
            }
        }
    }

    // makeVisible with the table locked.
    void publishChanges(std::error_code& ec) {
        // The next addition opens a run of its own.
        openRun.clear();
        SharedState shared;
        if (!readShared(shared, ec)) {
            return;
        }
        std::set<std::string> changed = takePending(ec);
        if (ec) {
            return;
        }
        std::vector<std::string> removedFolders;
        // addAll publishes its own run and leaves only the table folder pending.
        if (!changed.empty() || shared.tablePending == '1') {
            compact(changed, removedFolders);
        }
        if (changed.empty() && removedFolders.empty() && shared.tablePending != '1') {
            return;
        }

        const timespec stamp = takeStamp(shared);
        const timespec times[2] = {{0, UTIME_OMIT}, stamp};
        std::vector<std::string> folders;
        for (const std::string& name : changed) {
            folders.push_back(tableFolder(name));
        }
        folders.push_back(fontsFolder);
        for (const auto& folder : folders) {
            if (utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0 && errno != ENOENT) {
                ec = lastError();
                return;
            }
        }
        folders.pop_back();
        shared.tablePending = '0';
        if (!writeShared(shared, ec)) {
            return;
        }
        for (std::string& name : removedFolders) {
            name = tableFolder(name);
        }
        prebuildCaches(folders, removedFolders);
    }

    // Parsing the configuration takes a few milliseconds: it runs beside the additions that
    // come before the caches are rebuilt. Without a thread to spare it is parsed when needed.
    void startLoadingFontconfig() {
        try {
            fontconfigLoading = std::async(std::launch::async, [cacheHome = roots.cacheHome] {
                return newFontconfig(cacheHome);
            });
        } catch (const std::system_error&) {
        }
    }

    // Whether loadFontconfig would return without waiting for the parse.
    bool fontconfigReady() {
        const std::lock_guard<std::mutex> loading(fontconfigMutex);
        return fontconfig != nullptr || !fontconfigLoading.valid() ||
               fontconfigLoading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    FcConfig* loadFontconfig() {
        const std::lock_guard<std::mutex> loading(fontconfigMutex);
        if (fontconfig == nullptr) {
            fontconfig = fontconfigLoading.valid() ? fontconfigLoading.get()
                                                   : newFontconfig(roots.cacheHome);
        }
        return fontconfig;
    }

    // Rebuilds the caches a new process would otherwise build on its own. The table folder
    // goes first: it is quick and creates the cache folder, which the parallel folder scans
    // would otherwise race to create. Caches of folders that went are dropped.
    void prebuildCaches(const std::vector<std::string>& folders,
                        const std::vector<std::string>& removedFolders) {
        FcConfig* config = loadFontconfig();
        if (config == nullptr) {
            return;
        }
        for (const std::string& folder : removedFolders) {
            FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(folder.c_str()), config);
        }
        const auto rebuild = [config](const std::string& folder) {
            FcCache* cache =
                FcDirCacheRead(reinterpret_cast<const FcChar8*>(folder.c_str()), FcTrue, config);
            if (cache != nullptr) {
                FcDirCacheUnload(cache);
            }
        };
        rebuild(fontsFolder);
        std::atomic<size_t> next{0};
        const auto work = [&] {
            for (size_t i = next++; i < folders.size(); i = next++) {
                rebuild(folders[i]);
            }
        };
        const size_t cores = usableCores();
        std::vector<std::thread> helpers;
        for (size_t i = 1; i < std::min(cores, folders.size()); ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (auto& helper : helpers) {
            helper.join();
        }
    }
};

SessionFontTable::SessionFontTable(SessionFontRoots roots) : state_(std::make_unique<State>()) {
    state_->roots = std::move(roots);
}

SessionFontTable::~SessionFontTable() = default;

int SessionFontTable::add(const std::string& fontFile, std::error_code& ec) {
    ec.clear();
    State& state = *state_;
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.prepare(ec)) {
        return 0;
    }
    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return 0;
    }
    std::string folder;
    const int faces = state.addReference(
        state.freetype, fontFile, {},
        [&](std::error_code& e) { return state.folderForNewEntry(e); }, folder, ec);
    if (folder.empty()) {
        return faces;
    }
    ++state.openRunAdded;
    return state.markPending(folder, ec) ? faces : 0;
}

size_t SessionFontTable::addAll(const std::vector<std::string>& fontFiles, std::error_code& ec,
                                const StandIns* standIns) {
    ec.clear();
    State& state = *state_;
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.prepare(ec)) {
        return 0;
    }
    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return 0;
    }
    // Stand-ins are read, and linked, through the table's link to their folder.
    std::string standInFolder;
    std::string ownFolder;
    if (standIns != nullptr) {
        for (size_t i = 0; i < standIns->readFrom.size() && i < fontFiles.size(); ++i) {
            if (standIns->readFrom[i].empty()) {
                continue;
            }
            const std::string from = absolutePath(standIns->readFrom[i]);
            const std::string to = absolutePath(fontFiles[i]);
            if (standInFolder.empty()) {
                standInFolder = folderOf(from);
                ownFolder = folderOf(to);
            }
            if (folderOf(from) != standInFolder || folderOf(to) != ownFolder ||
                from.substr(standInFolder.size()) != to.substr(ownFolder.size())) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return 0;
            }
        }
    }
    std::string via;
    if (!standInFolder.empty()) {
        via = state.linkToStandIns(standInFolder, ec);
        if (via.empty()) {
            return 0;
        }
    }
    const auto readFrom = [&](size_t index) {
        if (via.empty() || index >= standIns->readFrom.size() ||
            standIns->readFrom[index].empty()) {
            return std::string();
        }
        return joinPath(via, absolutePath(fontFiles[index]).substr(ownFolder.size()));
    };
    // Each file once here (by its index in the list); a file named again gets its further
    // references afterwards.
    std::vector<size_t> files;
    std::vector<size_t> again;
    std::set<std::string> seen;
    for (size_t i = 0; i < fontFiles.size(); ++i) {
        (seen.insert(absolutePath(fontFiles[i])).second ? files : again).push_back(i);
    }
    SharedState shared;
    if (!state.readShared(shared, ec)) {
        return 0;
    }
    const timespec stamp = state.takeStamp(shared);
    shared.tablePending = '1';
    if (!state.writeShared(shared, ec)) {
        return 0;
    }

    // A new run; each thread fills a part of it and publishes that part, while the others go on.
    const std::string run = state.newRun();
    const size_t parts =
        std::clamp<size_t>((files.size() + kPartSize - 1) / kPartSize, 1, kMaxParts);
    std::atomic<size_t> nextPart{0};
    std::mutex resultMutex;
    std::error_code firstError;
    std::vector<int> faces(fontFiles.size(), 0);
    const auto keepError = [&](const std::error_code& error) {
        const std::lock_guard<std::mutex> hold(resultMutex);
        if (error && !firstError) {
            firstError = error;
        }
    };
    const auto keep = [&](const std::error_code& error, size_t index, int found) {
        keepError(error);
        const std::lock_guard<std::mutex> hold(resultMutex);
        faces[index] = found;
    };
    const auto publish = [&](const std::string& name) {
        std::error_code error;
        if (!state.publishFolder(state.tableFolder(name), stamp, error)) {
            // Left to makeVisible, which tries again.
            keepError(error);
            state.markPending(name, error);
        }
    };
    // Parts filled while the configuration is still being parsed wait here, so that no core
    // idles until it is: whichever thread runs out of parts to fill publishes them.
    std::vector<std::string> unpublished;
    const auto work = [&](FT_Library library) {
        for (size_t part = nextPart++; part < parts; part = nextPart++) {
            const std::string name = partName(run, part);
            bool made = false;
            bool changed = false;
            for (size_t i = 0; i < files.size(); ++i) {
                if (partFor(i) % parts != part) {
                    continue;
                }
                std::error_code error;
                std::string folder;
                const int found = state.addReference(
                    library, fontFiles[files[i]], readFrom(files[i]),
                    [&](std::error_code& e) {
                        made = made || makeFolder(state.tableFolder(name), 0755, e);
                        return made ? name : std::string();
                    },
                    folder, error);
                changed = changed || !folder.empty();
                keep(error, files[i], found);
            }
            if (!changed) {
                continue;
            }
            if (state.fontconfigReady()) {
                publish(name);
            } else {
                const std::lock_guard<std::mutex> hold(resultMutex);
                unpublished.push_back(name);
            }
        }
        for (;;) {
            std::string name;
            {
                const std::lock_guard<std::mutex> hold(resultMutex);
                if (unpublished.empty()) {
                    return;
                }
                name = std::move(unpublished.back());
                unpublished.pop_back();
            }
            publish(name);
        }
    };
    const size_t cores = usableCores();
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < std::min(cores, parts); ++i) {
        try {
            helpers.emplace_back([&work] {
                FT_Library library = nullptr;
                if (FT_Init_FreeType(&library) == 0) {
                    work(library);
                    FT_Done_FreeType(library);
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(state.freetype);
    for (auto& helper : helpers) {
        helper.join();
    }
    for (const size_t index : again) {
        std::error_code error;
        std::string folder;
        const int found = state.addReference(
            state.freetype, fontFiles[index], readFrom(index),
            [&](std::error_code& e) { return state.folderForNewEntry(e); }, folder, error);
        if (!folder.empty()) {
            ++state.openRunAdded;
            state.markPending(folder, error);
        }
        keep(error, index, found);
    }
    if (!via.empty()) {
        // New programs see the fonts while the caller still waits for them to arrive: the
        // table lives in the runtime folder, gone after a crash, and the entries of files that
        // do not arrive go again, which the next makeVisible publishes.
        std::error_code error;
        state.publishChanges(error);
        keepError(error);
        state.settleStandIns(fontFiles, *standIns, via, ownFolder, faces, firstError);
    }
    ec = firstError;
    return static_cast<size_t>(
        std::count_if(faces.begin(), faces.end(), [](int found) { return found > 0; }));
}

bool SessionFontTable::remove(const std::string& fontFile, std::error_code& ec) {
    ec.clear();
    State& state = *state_;
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.prepare(ec)) {
        return false;
    }
    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return false;
    }
    return state.dropReference(fontFile, ec);
}

void SessionFontTable::makeVisible(std::error_code& ec) {
    ec.clear();
    State& state = *state_;
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.prepare(ec)) {
        return;
    }
    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return;
    }
    state.publishChanges(ec);
}

void SessionFontTable::removeAll(const SessionFontRoots& roots) {
    if (!roots.configHome.empty()) {
        unlink(joinPath(joinPath(roots.configHome, kConfFolders[1]), kConfName).c_str());
        // A folder we made goes with its marker when nothing else is in it, innermost first.
        for (auto name = std::rbegin(kConfFolders); name != std::rend(kConfFolders); ++name) {
            const std::string folder = joinPath(roots.configHome, *name);
            if (unlink(joinPath(folder, kMadeMarker).c_str()) == 0) {
                rmdir(folder.c_str());
            }
        }
    }
    const std::string runtime =
        roots.runtimeDir.empty() ? "/tmp/zandrel-" + std::to_string(getuid()) : roots.runtimeDir;
    // Only a folder of our own: in /tmp the name could be anybody's.
    struct stat info {};
    if (lstat(runtime.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
        return;
    }
    // Named as the fontconfig file names it, which is how its caches are named.
    const std::string table = joinPath(absolutePath(runtime), "zandrel");
    // The caches we built for the table's folders go with them: fontconfig never reads
    // them again, and nothing else would ever take them away.
    const std::string fonts = joinPath(table, "fonts");
    std::vector<std::string> folders = entriesBelow(
        fonts, SymlinkRule::keep, [](EntryKind kind) { return kind == EntryKind::folder; });
    folders.push_back(fonts);
    if (FcConfig* config = newFontconfig(roots.cacheHome)) {
        for (const std::string& folder : folders) {
            FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(folder.c_str()), config);
        }
        FcConfigDestroy(config);
    }
    deleteTree(table);
}

}  // namespace zandrel::platform
