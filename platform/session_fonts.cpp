#include "platform/session_fonts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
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
#include "common/files.h"
#include "common/markup_escape.h"
#include "common/path_join.h"
#include "common/tree_delete.h"

// Layout below <runtime>/zandrel:
//   fonts/<b>/<hash><ext>  one entry per active file, <b> = first hex digit of <hash>; this is
//                          the folder fontconfig scans (recursively), so nothing else lives here
//   refs/<hash>            "<count>\n<entry name>\n<absolute path>" for each active file
//   refs/state             lock for every change; pending folder flags and the last stamp

namespace zandrel::platform {
namespace {

constexpr int kBuckets = 16;
constexpr std::string_view kConfName = "50-zandrel-session.conf";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// The shared state file: one flag byte per bucket changed since the last makeVisible and one
// for the table folder itself, then the last modification time given to the table's folders.
constexpr int kTableFlag = kBuckets;
constexpr off_t kStampOffset = 24;
struct SharedState {
    std::array<char, kBuckets + 1> pending{};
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
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) {
        return true;
    }
    ec = lastError();
    return false;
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
        for (int shift = 60; shift >= 0; shift -= 4) {
            key += kHexDigits[(part >> shift) & 0xf];
        }
    }
    return key;
}

int bucketOf(const std::string& key) {
    return static_cast<int>(kHexDigits.find(key.front()));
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
    std::string path;
};

bool parseReference(const std::string& content, Reference& ref) {
    const size_t first = content.find('\n');
    const size_t second = first == std::string::npos ? first : content.find('\n', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    ref.count = std::strtol(content.c_str(), &end, 10);
    ref.entry = content.substr(first + 1, second - first - 1);
    ref.path = content.substr(second + 1);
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

}  // namespace

struct SessionFontTable::State {
    SessionFontRoots roots;
    std::string fontsFolder;
    std::string refsFolder;
    UniqueFd stateFd;
    FT_Library freetype = nullptr;
    FcConfig* fontconfig = nullptr;
    std::future<FcConfig*> fontconfigLoading;  // started by prepare(), taken by loadFontconfig()
    bool ready = false;
    std::mutex mutex;  // held through every call: FreeType and fontconfig objects are shared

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
        // A new table folder needs its cache too, or the first program to list fonts builds
        // it, wherever that program may write.
        if (mkdir(fontsFolder.c_str(), 0755) == 0) {
            if (!lockExclusive(stateFd.get(), ec)) {
                return false;
            }
            const bool marked = markPending(kTableFlag, ec);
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
        files::createFolders(folder, ec, 0755);
        return !ec && writeTableFile(path, folder, content, 0644, ec);
    }

    std::string bucketFolder(int bucket) const {
        return joinPath(fontsFolder, std::string(1, kHexDigits[static_cast<size_t>(bucket)]));
    }

    bool readShared(SharedState& shared, std::error_code& ec) const {
        shared = SharedState{};
        const ssize_t flags = pread(stateFd.get(), shared.pending.data(), shared.pending.size(), 0);
        const ssize_t stamp =
            pread(stateFd.get(), shared.stamp.data(), sizeof shared.stamp, kStampOffset);
        if (flags < 0 || stamp < 0) {
            ec = lastError();
            return false;
        }
        if (static_cast<size_t>(stamp) != sizeof shared.stamp) {
            shared.stamp.fill(0);
        }
        return true;
    }

    bool markPending(int flag, std::error_code& ec) const {
        if (pwrite(stateFd.get(), "1", 1, flag) != 1) {
            ec = lastError();
            return false;
        }
        return true;
    }

    bool writeShared(const SharedState& shared, std::error_code& ec) const {
        if (pwrite(stateFd.get(), shared.pending.data(), shared.pending.size(), 0) !=
                static_cast<ssize_t>(shared.pending.size()) ||
            pwrite(stateFd.get(), shared.stamp.data(), sizeof shared.stamp, kStampOffset) !=
                static_cast<ssize_t>(sizeof shared.stamp)) {
            ec = lastError();
            return false;
        }
        return true;
    }

    bool writeReference(const std::string& refPath, const Reference& ref,
                        std::error_code& ec) const {
        const std::string content = std::to_string(ref.count) + "\n" + ref.entry + "\n" + ref.path;
        return writeTableFile(refPath, refsFolder, content, 0600, ec);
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

    FcConfig* loadFontconfig() {
        if (fontconfig == nullptr) {
            fontconfig = fontconfigLoading.valid() ? fontconfigLoading.get()
                                                   : newFontconfig(roots.cacheHome);
        }
        return fontconfig;
    }

    // Rebuilds the caches a new process would otherwise build on its own. The folder itself
    // goes first: it is quick and creates the cache folder, which the parallel bucket scans
    // would otherwise race to create.
    void prebuildCaches(const std::vector<std::string>& buckets) {
        FcConfig* config = loadFontconfig();
        if (config == nullptr) {
            return;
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
            for (size_t i = next++; i < buckets.size(); i = next++) {
                rebuild(buckets[i]);
            }
        };
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> helpers;
        for (size_t i = 1; i < std::min(cores, buckets.size()); ++i) {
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
    const std::string path = absolutePath(fontFile);
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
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
    const Face face(state.freetype, file, woff ? 0 : -1);
    const int faces = face.faceCount();
    if (faces <= 0) {
        return 0;
    }

    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return 0;
    }
    const std::string key = pathKey(path);
    const std::string refPath = joinPath(state.refsFolder, key);
    const int bucket = bucketOf(key);
    const std::string folder = state.bucketFolder(bucket);
    Reference ref;
    std::error_code unread;
    const std::optional<std::string> content = files::readWholeFile(refPath, unread);
    struct stat entryInfo {};
    const bool counted = content && parseReference(*content, ref);
    if (counted && lstat(joinPath(folder, ref.entry).c_str(), &entryInfo) == 0) {
        ++ref.count;
        return state.writeReference(refPath, ref, ec) ? faces : 0;
    }

    // First reference, or the entry went missing: (re)create it.
    if (!makeFolder(folder, 0755, ec)) {
        return 0;
    }
    ref = Reference{counted ? ref.count + 1 : 1, key + lowerExtension(path), path};
    if (woff) {
        // HarfBuzz cannot shape WOFF, so the table holds the plain font instead of a link.
        std::string sfnt;
        if (!face.sfnt(sfnt)) {
            return 0;
        }
        ref.entry = key + sfntExtension(sfnt);
        if (!writeTableFile(joinPath(folder, ref.entry), state.refsFolder, sfnt, 0644, ec)) {
            return 0;
        }
    } else {
        const std::string link = joinPath(folder, ref.entry);
        // A link left by a process that died before it counted the reference is replaced.
        if (symlink(path.c_str(), link.c_str()) != 0 &&
            (errno != EEXIST || unlink(link.c_str()) != 0 ||
             symlink(path.c_str(), link.c_str()) != 0)) {
            ec = lastError();
            return 0;
        }
    }
    if (!state.writeReference(refPath, ref, ec)) {
        unlink(joinPath(folder, ref.entry).c_str());
        return 0;
    }
    return state.markPending(bucket, ec) ? faces : 0;
}

bool SessionFontTable::remove(const std::string& fontFile, std::error_code& ec) {
    ec.clear();
    State& state = *state_;
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.prepare(ec)) {
        return false;
    }
    const std::string key = pathKey(absolutePath(fontFile));
    const std::string refPath = joinPath(state.refsFolder, key);
    const TableLock lock(state.stateFd.get(), ec);
    if (!lock.held()) {
        return false;
    }
    const std::optional<std::string> content = files::readWholeFile(refPath, ec);
    if (!content) {
        return false;
    }
    Reference ref;
    if (!parseReference(*content, ref)) {
        // Torn by a crash: the file still was in the table, so this ends it.
        ref = Reference{1, {}, {}};
    }
    if (ref.count > 1) {
        --ref.count;
        return state.writeReference(refPath, ref, ec);
    }
    const int bucket = bucketOf(key);
    if (!ref.entry.empty()) {
        const std::string entry = joinPath(state.bucketFolder(bucket), ref.entry);
        if (unlink(entry.c_str()) != 0 && errno != ENOENT) {
            ec = lastError();
            return false;
        }
    }
    if (unlink(refPath.c_str()) != 0 && errno != ENOENT) {
        ec = lastError();
        return false;
    }
    return state.markPending(bucket, ec);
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
    SharedState shared;
    if (!state.readShared(shared, ec)) {
        return;
    }
    std::vector<std::string> changed;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        if (shared.pending[static_cast<size_t>(bucket)] == '1') {
            changed.push_back(state.bucketFolder(bucket));
        }
    }
    if (changed.empty() && shared.pending[kTableFlag] != '1') {
        return;
    }

    timespec previous{static_cast<time_t>(shared.stamp[0]), static_cast<long>(shared.stamp[1])};
    struct stat info {};
    if (stat(state.fontsFolder.c_str(), &info) == 0 && isLater(info.st_mtim, previous)) {
        previous = info.st_mtim;
    }
    const timespec stamp = nextStamp(previous);
    const timespec times[2] = {{0, UTIME_OMIT}, stamp};
    changed.push_back(state.fontsFolder);
    for (const auto& folder : changed) {
        if (utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0 && errno != ENOENT) {
            ec = lastError();
            return;
        }
    }
    changed.pop_back();
    shared.pending.fill('0');
    shared.stamp = {stamp.tv_sec, stamp.tv_nsec};
    if (!state.writeShared(shared, ec)) {
        return;
    }
    state.prebuildCaches(changed);
}

void SessionFontTable::removeAll(const SessionFontRoots& roots) {
    if (!roots.configHome.empty()) {
        unlink(joinPath(joinPath(roots.configHome, "fontconfig/conf.d"), kConfName).c_str());
    }
    const std::string runtime =
        roots.runtimeDir.empty() ? "/tmp/zandrel-" + std::to_string(getuid()) : roots.runtimeDir;
    // Only a folder of our own: in /tmp the name could be anybody's.
    struct stat info {};
    if (lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid()) {
        deleteTree(joinPath(runtime, "zandrel"));
    }
}

}  // namespace zandrel::platform
