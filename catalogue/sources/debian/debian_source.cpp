/*
 * Lists the font packages apt knows and fetches one of them into the package cache, by running
 * apt's own programs and reading their output. A listing picks the package lists to use, dumps and
 * parses them, joins the records with the snapshot, and leaves records and apt options behind
 * under a mutex. A fetch looks its package up there, so a listing must have succeeded first in the
 * same object. It then downloads, checks and unpacks the package unless the cache has it, and
 * answers from the cached folder either way. Failures travel as SourceError values with a kind, a
 * message and a detail.
 */
#include "catalogue/sources/debian/debian_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "catalogue/sources/content_hash.h"
#include "catalogue/sources/debian/index_cache.h"
#include "catalogue/sources/debian/package_licence.h"
#include "catalogue/sources/package_archive.h"
#include "catalogue/sources/unpacked_package.h"
#include "common/files.h"
#include "platform/process.h"

namespace zandrel::catalogue::sources {
namespace {

// Lists older than this are refreshed into the user's own.
constexpr std::time_t kListsMaxAge = 7 * 24 * 60 * 60;
// The user's own lists are fetched again after this.
constexpr std::time_t kOwnListsMaxAge = 24 * 60 * 60;
// Names the document both when fetchPackage stores it and when fetch reads it back from the
// package's doc folder, so the two stay in step.
constexpr char kCopyrightDocument[] = "copyright";
constexpr std::chrono::milliseconds kProgressInterval{200};

SourceError error(SourceError::Kind kind, std::string message, std::string detail = {}) {
    return {kind, std::move(message), std::move(detail)};
}

// Cuts by bytes, so the first line kept may be partial: of 2500 bytes the first 500 go. The end is
// kept because apt prints its final errors last.
std::string lastLines(const std::string& text) {
    constexpr std::size_t kMost = 2000;
    return text.size() <= kMost ? text : text.substr(text.size() - kMost);
}

// Drops empty lines and accepts a last line without a newline: "a\n\nb" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            result.push_back(text.substr(start, end - start));
        }
        // After an unterminated last line this is size + 1, which still ends the loop.
        start = end + 1;
    }
    return result;
}

// Gives 0 for a file that cannot be examined, which listsState takes as missing.
std::time_t modifiedAt(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// The package lists apt would read with these options; 0 as age when one is missing.
struct ListsState {
    std::size_t count = 0;
    // Also false when apt failed or named no list at all, so true means there is at least one list
    // to read.
    bool allThere = false;
    std::time_t oldest = 0;
};

// Asks apt itself which list files it would use, so the answer follows the configured sources and
// the given options. An empty options vector asks about the system's own lists.
ListsState listsState(const std::string& aptGet, const std::vector<std::string>& options,
                      std::stop_token stop) {
    std::vector<std::string> argv = {aptGet};
    argv.insert(argv.end(), options.begin(), options.end());
    // $(FILENAME) is apt's own format placeholder and must reach it unexpanded; it makes apt print
    // one path per line.
    argv.insert(argv.end(), {"indextargets", "--format", "$(FILENAME)", "Identifier: Packages"});
    std::error_code ec;
    const platform::ProgramRun run = platform::runToEnd(argv, {}, {}, stop, ec);
    ListsState state;
    // The untouched state has allThere false, so a failed query counts as having no usable lists.
    if (ec || run.exitStatus != 0) {
        return state;
    }
    state.allThere = true;
    for (const std::string& file : lines(run.output)) {
        ++state.count;
        const std::time_t modified = modifiedAt(file);
        state.allThere = state.allThere && modified != 0;
        // The first file seeds the minimum; the initial 0 would otherwise win over each real time.
        state.oldest = state.count == 1 ? modified : std::min(state.oldest, modified);
    }
    state.allThere = state.allThere && state.count > 0;
    return state;
}

// The stored fonts' contents from the package's tree just read, moved out of it.
std::vector<std::string> takeContents(const UnpackedPackage& package,
                                      const std::vector<std::string>& storedPaths,
                                      std::vector<PackageEntry>& entries) {
    // Results stand in the order of storedPaths. It is all or nothing: one font that cannot be
    // found gives an empty result. Entries already moved from stay emptied, so the caller must not
    // use their data afterwards.
    std::vector<std::string> contents;
    for (const std::string& stored : storedPaths) {
        const auto font = std::find_if(
            package.fonts.begin(), package.fonts.end(),
            [&](const UnpackedPackage::Font& each) { return each.storedPath == stored; });
        const PackageEntry* file = font == package.fonts.end()
                                       ? nullptr
                                       : resolveInsidePackage(entries, font->packagePath);
        if (file == nullptr) {
            return {};
        }
        // The lookup gives a pointer to const, so its distance from the start of entries is turned
        // into an index to reach the element that can be moved from: a pointer to the fourth entry
        // gives 3.
        contents.push_back(
            std::move(entries[static_cast<std::size_t>(file - entries.data())].data));
    }
    return contents;
}

// A download was refused for want of room when apt says so.
bool saysDiskFull(const std::string& text) {
    return text.find("No space left") != std::string::npos ||
           text.find("ENOSPC") != std::string::npos;
}

}  // namespace

// The program paths may be empty; unavailable() tests the two that are required, while a missing
// apt-config only costs the cached listing. snapshotFile_ is declared before snapshot_ in the
// class and so is set when load() reads it; keep that order.
DebianSource::DebianSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache)
    : aptGet_(platform::findProgram("apt-get")),
      aptCache_(platform::findProgram("apt-cache")),
      aptConfig_(platform::findProgram("apt-config")),
      listsFolder_(settings.cacheFolder + "/apt"),
      indexFile_(settings.cacheFolder + "/index/debian.tsv"),
      snapshotFile_(settings.snapshotFolder + "/debian.tsv.gz"),
      cache_(std::move(cache)),
      snapshot_(MetadataSnapshot::load(snapshotFile_)) {}

std::optional<SourceError> DebianSource::unavailable() const {
    if (aptGet_.empty() || aptCache_.empty()) {
        return error(SourceError::Kind::Unavailable, "这台电脑没有 apt，Debian 软件源不可用。");
    }
    return std::nullopt;
}

// Tries the system's lists first, then the user's own, refreshed when over a day old, and last the
// system's old ones if the refresh fails. Empty options on success mean the system's lists. For
// example, system lists whose oldest file is 8 days old are passed over, but still serve when the
// update fails and the user's own are incomplete.
std::optional<SourceError> DebianSource::chooseLists(std::vector<std::string>& options,
                                                     std::time_t& oldest, std::stop_token stop) {
    const std::time_t now = std::time(nullptr);
    const ListsState system = listsState(aptGet_, {}, stop);
    if (system.allThere && now - system.oldest <= kListsMaxAge) {
        options.clear();
        oldest = system.oldest;
        return std::nullopt;
    }
    // Only the lists and apt's cache are redirected; sources, proxies and keys still come from the
    // system's configuration.
    std::vector<std::string> own = {"-o", "Dir::State::Lists=" + listsFolder_ + "/lists", "-o",
                                    "Dir::Cache=" + listsFolder_ + "/cache"};
    // As root apt hands downloads to its own user, who cannot write the user's cache; as
    // anyone else it downloads itself.
    if (geteuid() == 0) {
        own.insert(own.end(), {"-o", "APT::Sandbox::User=root"});
    }
    ListsState mine = listsState(aptGet_, own, stop);
    if (!mine.allThere || now - mine.oldest > kOwnListsMaxAge) {
        std::error_code ec;
        // apt downloads into these partial folders before moving finished files up, so they are
        // made before the update.
        files::createFolders(listsFolder_ + "/lists/partial", ec);
        files::createFolders(listsFolder_ + "/cache/archives/partial", ec);
        std::vector<std::string> argv = {aptGet_};
        argv.insert(argv.end(), own.begin(), own.end());
        argv.insert(argv.end(), {"-q", "update"});
        const platform::ProgramRun run = platform::runToEnd(argv, {}, {}, stop, ec);
        if (run.stopped) {
            return error(SourceError::Kind::Stopped, "已停止。");
        }
        // Looked at again because the update may have changed the files. What is there now
        // decides: a failed update is tolerated as long as the older lists are complete.
        mine = listsState(aptGet_, own, stop);
        // apt-get update reports a mirror it could not reach but may keep older lists.
        if ((ec || run.exitStatus != 0 || run.errors.find("E:") != std::string::npos ||
             run.errors.find("W: Failed") != std::string::npos) &&
            !mine.allThere) {
            if (system.allThere) {
                options.clear();
                // The true age is passed on, so list() finds the stored index too old next time
                // and tries the refresh again.
                oldest = system.oldest;
                return std::nullopt;
            }
            return error(SourceError::Kind::Unreachable,
                         "连不上 Debian 软件源，也没有可用的软件包列表。",
                         ec ? ec.message() : lastLines(run.errors));
        }
    }
    options = own;
    oldest = mine.oldest;
    return std::nullopt;
}

// Answers from the stored index when its key matches and its lists are young enough; otherwise
// runs apt-cache and stores the result. Both ways end in familiesOf, which prepares the records
// that fetch needs.
Outcome<std::vector<Family>> DebianSource::list(std::stop_token stop) {
    if (auto missing = unavailable()) {
        return {std::nullopt, missing};
    }
    // Without apt-config the key stays empty. An empty key never matches and is never stored
    // under, so the listing then runs apt-cache each time.
    std::string key = aptConfig_.empty()
                          ? std::string()
                          : aptStateKey(aptConfig_, listsFolder_ + "/lists", snapshotFile_, stop);
    if (std::optional<CachedIndex> kept = readCachedIndex(indexFile_, key)) {
        // Lists that have grown old since are refreshed as a cold listing would.
        const std::time_t maxAge = kept->aptOptions.empty() ? kListsMaxAge : kOwnListsMaxAge;
        // A matching key only shows that the lists are unchanged, not that they are recent, so
        // their age is tested separately.
        if (std::time(nullptr) - kept->oldestList <= maxAge) {
            return {familiesOf(std::move(kept->records), kept->aptOptions), std::nullopt};
        }
    }
    struct Dump {
        platform::ProgramRun run;
        std::error_code ec;
    };
    // Runs on another thread for the first dump, so it only reads aptCache_ and keeps its own copy
    // of stop.
    const auto dumpavail = [this, stop](const std::vector<std::string>& options) {
        std::vector<std::string> argv = {aptCache_};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("dumpavail");
        Dump dump;
        dump.run = platform::runToEnd(argv, {}, {}, stop, dump.ec);
        return dump;
    };
    // Mostly the system's lists are good: their dump runs while that is found out, which
    // takes apt as long again.
    std::future<Dump> systemDump =
        std::async(std::launch::async, dumpavail, std::vector<std::string>{});
    std::vector<std::string> options;
    std::time_t oldest = 0;
    if (auto failed = chooseLists(options, oldest, stop)) {
        // The dump's thread uses this object, so it has to end before the call returns.
        systemDump.wait();
        return {std::nullopt, failed};
    }
    Dump dump = systemDump.get();
    // The dump begun early read the system's lists; when others were chosen its result is
    // replaced.
    if (!options.empty()) {
        // The user's own lists may just have been fetched: the key is what the dump reads.
        key = aptStateKey(aptConfig_, listsFolder_ + "/lists", snapshotFile_, stop);
        dump = dumpavail(options);
    }
    const platform::ProgramRun& run = dump.run;
    const std::error_code& ec = dump.ec;
    if (run.stopped) {
        return {std::nullopt, error(SourceError::Kind::Stopped, "已停止。")};
    }
    if (ec || run.exitStatus != 0) {
        return {std::nullopt, error(SourceError::Kind::Unreachable, "读不出 apt 的软件包列表。",
                                    ec ? ec.message() : lastLines(run.errors))};
    }
    // The result of the write is ignored: a listing that cannot be stored is still good. The write
    // comes before the records are moved out below.
    CachedIndex index{options, oldest, fontRecords(run.output)};
    // Kept under the key read before apt ran: lists that changed meanwhile make it stale.
    writeCachedIndex(indexFile_, key, index);
    return {familiesOf(std::move(index.records), options), std::nullopt};
}

// Turns each record into the snapshot's families if it has some for the package, else into one
// provisional family. Records skipped here are left out of records_ too, so fetch refuses them.
// Called for stored and fresh listings alike.
std::vector<Family> DebianSource::familiesOf(std::vector<AptRecord> records,
                                             const std::vector<std::string>& options) {
    std::vector<Family> families;
    std::map<std::string, AptRecord, std::less<>> byName;
    for (AptRecord& record : records) {
        const SnapshotPackage* known = snapshot_.find(record.package);
        // The snapshot read this version's files: it holds no scalable font.
        if (known != nullptr && known->families.empty() && known->version == record.version) {
            continue;
        }
        // A package with families in the snapshot has fonts whatever its description says, so the
        // test applies only to the others. That includes a package whose snapshot entry is empty
        // but of another version, since the new version may have gained fonts.
        if ((known == nullptr || known->families.empty()) && isTransitionalOrMeta(record)) {
            continue;
        }
        Family base;
        base.source = "debian";
        base.package = record.package;
        base.version = record.version;
        base.downloadBytes = record.size;
        base.installedBytes = record.installedBytes;
        base.summary = record.summary;
        if (known != nullptr && !known->families.empty()) {
            // The snapshot's families are used even if it read another version; version, download
            // size and summary are then taken from apt's record.
            for (const Family& fromSnapshot : known->families) {
                Family family = fromSnapshot;
                family.id = "debian:" + record.package + ":" + fromSnapshot.id;
                family.source = base.source;
                family.version = base.version;
                family.downloadBytes = base.downloadBytes;
                family.summary = base.summary;
                families.push_back(std::move(family));
            }
        } else {
            // Not read yet: the package is one family named after itself.
            base.id = "debian:" + record.package;
            // Makes a readable name from the package's: "fonts-dejavu-core" loses "fonts-", then
            // each hyphen becomes a space and the letter after it a capital, giving "Dejavu Core".
            // At most one prefix is removed.
            std::string name = record.package;
            for (const std::string_view prefix : {"fonts-", "ttf-", "otf-", "font-"}) {
                if (name.rfind(prefix, 0) == 0) {
                    name = name.substr(prefix.size());
                    break;
                }
            }
            bool wordStart = true;
            for (char& c : name) {
                if (c == '-') {
                    c = ' ';
                    wordStart = true;
                } else {
                    c = wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                    wordStart = false;
                }
            }
            base.englishName = name;
            families.push_back(std::move(base));
        }
        // Last, because the record's strings are used above. The key is safe to read here:
        // std::move is only a cast, and the record is emptied when the assignment runs, after the
        // lookup.
        byName[record.package] = std::move(record);
    }
    // Records and options change under one lock, so a fetch on another thread cannot pair one
    // listing's records with another's options.
    std::lock_guard guard(lock_);
    aptOptions_ = options;
    records_ = std::move(byName);
    return families;
}

std::optional<SourceError> DebianSource::fetchPackage(const AptRecord& record,
                                                      const std::vector<std::string>& options,
                                                      const FetchProgress& progress,
                                                      std::stop_token stop,
                                                      std::vector<PackageEntry>& entries) {
    const std::string key = record.package + "_" + record.version;
    std::error_code ec;
    const auto scratch = cache_->scratch(ec);
    if (!scratch) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            ec.value() == ENOSPC ? "磁盘已满，字体包无法下载。" : "缓存文件夹无法使用。",
            ec.message());
    }
    progress("fetch", 0, record.size);
    std::vector<std::string> argv = {aptGet_};
    argv.insert(argv.end(), options.begin(), options.end());
    // The exact version is asked for, since the record's size and hash belong to that version
    // alone. The options must be those of the listing, or apt might not know it.
    argv.insert(argv.end(), {"-q", "download", record.package + "=" + record.version});
    platform::ProgramRun run;
    {
        // apt says nothing a program can read while it downloads; the file it writes
        // grows in the scratch folder.
        std::jthread watcher([&](std::stop_token done) {
            std::mutex lock;
            std::condition_variable_any tick;
            std::unique_lock held(lock);
            // Wakes at each interval, or at once when the download has ended.
            while (!done.stop_requested()) {
                progress("fetch", std::min(bytesBelow(scratch->path()), record.size), record.size);
                // The predicate is always false, so only the timeout or the stop request ends the
                // wait.
                tick.wait_for(held, done, kProgressInterval, [] { return false; });
            }
        });
        run = platform::runToEnd(argv, {}, scratch->path(), stop, ec);
    }
    if (run.stopped) {
        return error(SourceError::Kind::Stopped, "已停止。");
    }
    // apt-get download names the file PACKAGE_VERSION_ARCH.deb, the version's ':' encoded.
    std::string deb;
    // The file is searched for because the record does not hold the architecture. Package names
    // cannot contain '_', so the prefix "fonts-noto_" does not match a file of fonts-noto-cjk.
    if (DIR* folder = opendir(scratch->path().c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".deb") && name.rfind(record.package + "_", 0) == 0) {
                deb = scratch->path() + "/" + name;
            }
        }
        closedir(folder);
    }
    // Exit status 0 without a file is a failure as well. Full disk and mismatch are recognised by
    // apt's words; what remains is reported as unreachable.
    if (ec || run.exitStatus != 0 || deb.empty()) {
        const std::string said = ec ? ec.message() : lastLines(run.errors);
        if (saysDiskFull(said)) {
            return error(SourceError::Kind::DiskFull, "磁盘已满，字体包无法下载。", said);
        }
        // apt compares the download with the signed lists: their words for a mismatch.
        if (said.find("Hash Sum mismatch") != std::string::npos ||
            said.find("unexpected size") != std::string::npos) {
            return error(SourceError::Kind::Integrity, "字体包的校验值不符，已丢弃。", said);
        }
        return error(SourceError::Kind::Unreachable, "无法从 Debian 软件源下载字体包。", said);
    }
    progress("verify", record.size, record.size);
    // Compared before the archive is opened, so a file that differs from the record is never
    // parsed.
    const std::optional<std::string> sha256 = sha256HexOfFile(deb);
    if (!sha256 || *sha256 != record.sha256) {
        return error(SourceError::Kind::Integrity, "字体包的校验值不符，已丢弃。",
                     "SHA256 " + sha256.value_or("unreadable") + " instead of " + record.sha256);
    }
    progress("unpack", 0, record.installedBytes);
    const std::string copyrightPath = "usr/share/doc/" + record.package + "/copyright";
    std::string readError;
    auto read = readDebianPackage(
        deb,
        [&](std::string_view path) { return path == copyrightPath || isScalableFontName(path); },
        readError);
    if (!read) {
        return error(SourceError::Kind::Invalid, "字体包无法读取。", readError);
    }
    entries = std::move(*read);
    std::map<std::string, std::string> documents;
    if (const PackageEntry* copyright = resolveInsidePackage(entries, copyrightPath)) {
        // Copied, not moved: entries is still to be written to the cache and returned to the
        // caller.
        documents[kCopyrightDocument] = copyright->data;
    }
    const std::string complete = scratch->path() + "/package";
    // keep() runs only after the whole tree has been written in scratch, so a half-written one is
    // not offered to the cache.
    if (!writeUnpackedPackage(complete, entries, documents, ec) ||
        !cache_->keep(complete, "debian", key, ec)) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            ec.value() == ENOSPC ? "磁盘已满，字体无法保存。" : "字体无法存入缓存。", ec.message());
    }
    progress("unpack", record.installedBytes, record.installedBytes);
    return std::nullopt;
}

// The key must be built as in fetchPackage and fetch, name_version: "fonts-foo" at 1.2-1 is
// "fonts-foo_1.2-1". It needs no listing, as it uses the family alone.
bool DebianSource::isCached(const Family& family) const {
    return cache_->holds("debian", family.package + "_" + family.version);
}

// Serves a cached package and a fresh one by the same path: whatever was downloaded is read back
// from the cache folder to find the family's fonts.
Outcome<FetchedFamily> DebianSource::fetch(const Family& family, const FetchProgress& progress,
                                           std::stop_token stop) {
    AptRecord record;
    std::vector<std::string> options;
    {
        // Copies what it needs and lets go of the lock, so a long download does not hold up a
        // listing.
        std::lock_guard guard(lock_);
        const auto found = records_.find(family.package);
        if (found == records_.end()) {
            return {std::nullopt,
                    error(SourceError::Kind::Invalid, "软件源里没有这个字体包。", family.package)};
        }
        record = found->second;
        options = aptOptions_;
    }
    const std::string key = record.package + "_" + record.version;
    std::error_code ec;
    // Held until the function returns, so it covers the test for a cached copy, the download and
    // the reading of the folder.
    const auto held = cache_->lock("debian", key, ec);
    if (!held) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "缓存文件夹无法使用。", ec.message())};
    }
    std::vector<PackageEntry> entries;
    if (!cache_->has("debian", key)) {
        if (auto failed = fetchPackage(record, options, progress, stop, entries)) {
            return {std::nullopt, failed};
        }
    }
    const std::string folder = cache_->packageFolder("debian", key);
    const std::optional<UnpackedPackage> package = readUnpackedPackage(folder);
    if (!package) {
        return {std::nullopt, error(SourceError::Kind::Invalid, "缓存里的字体包不完整。", folder)};
    }
    Outcome<std::vector<std::string>> fonts = familyFonts(*package, family);
    if (!fonts.value) {
        return {std::nullopt, fonts.error};
    }
    FetchedFamily fetched;
    fetched.fontFiles = std::move(*fonts.value);
    // entries is empty when the package was already cached; the result then carries file paths
    // without contents.
    if (!entries.empty()) {
        fetched.fontContents = takeContents(*package, fetched.fontFiles, entries);
    }
    const std::optional<std::string> copyright =
        files::readWholeFile(folder + "/doc/" + kCopyrightDocument, ec);
    if (copyright) {
        fetched.licenceText = licenceOfFont(*copyright, fetched.fontFiles.front()).text;
    }
    cache_->trim({folder});
    return {std::move(fetched), std::nullopt};
}

}  // namespace zandrel::catalogue::sources
