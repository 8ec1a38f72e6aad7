/*
 * Lists and fetches font families from the npm registry by running the npm program, and keeps
 * verified packages in a shared cache. A listing joins the dev package's index, which devIndex
 * keeps fresh, with the snapshot loaded once by the constructor. A fetch asks for the newest
 * version, locks its cache key, downloads and verifies if the key is absent, and then reads the
 * fonts from the cache folder in either case. Failures travel as SourceError values, and a listing
 * may carry families and an error together. Cache keys have the form name_version, which isCached,
 * cachedVersion and fetch must build alike.
 */
#include "catalogue/sources/npm/npm_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ctime>

#include "catalogue/sources/content_hash.h"
#include "catalogue/sources/metadata_snapshot.h"
#include "catalogue/sources/npm/npm_answer.h"
#include "catalogue/sources/package_archive.h"
#include "catalogue/sources/unpacked_package.h"
#include "common/ascii_case.h"
#include "common/files.h"
#include "platform/process.h"

namespace zandrel::catalogue::sources {
namespace {

constexpr std::string_view kScope = "@expo-google-fonts/";
// Names the licence both inside the tarball and under doc/ in the kept package, so fetch finds
// what fetchPackage stored.
constexpr char kLicenceDocument[] = "LICENSE_FONT";
// The package whose exports list every family; its index is asked for again after this.
constexpr std::string_view kDevPackage = "@expo-google-fonts/dev";
// In seconds, 86400, and compared with the modification time of the index file, which
// fetchDevIndex renews by writing it.
constexpr std::time_t kIndexMaxAge = 24 * 60 * 60;
// npm's own chatter (update checks, funding and audit notes) has no place here.
const std::vector<std::string> kQuiet = {"--no-update-notifier", "--no-fund", "--no-audit"};

SourceError error(SourceError::Kind kind, std::string message, std::string detail = {}) {
    return {kind, std::move(message), std::move(detail)};
}

// A registry that did not answer is not asked again by listings for this long while npm's
// settings stay the same: every npm call costs a start of node.
constexpr std::time_t kUnreachableRetry = 10 * 60;
// Stands in the .unreachable file between the settings key and npm's message. The key is matched
// together with it, so a key that is merely the beginning of the stored one does not count as
// equal.
constexpr std::string_view kUnreachableSeparator = "\n--\n";

// What decides which registry npm asks and how: the npm program, its npm_config_ and
// proxy environment and the npmrc files it may read (path, size, change time).
std::string npmSettingsKey(const std::string& npm) {
    std::string key = npm + "\n";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // The word proxy is looked for in the name before '=' alone, in either case: HTTPS_PROXY
        // counts, a variable with the word in its value does not. The whole name=value text is
        // added, so a changed value changes the key too.
        if (startsWithIgnoringAsciiCase(text, "npm_config_") ||
            containsIgnoringAsciiCase(text.substr(0, text.find('=')), "proxy")) {
            key += std::string(text) + "\n";
        }
    }
    const char* home = std::getenv("HOME");
    for (const std::string& file :
         {std::string(home != nullptr ? home : "") + "/.npmrc", std::string("/etc/npmrc"),
          std::string("/usr/etc/npmrc"), std::string("/usr/local/etc/npmrc"),
          std::string("/usr/share/nodejs/npm/npmrc"),
          std::string("/usr/lib/node_modules/npm/npmrc")}) {
        struct stat about {};
        // A file that cannot be examined adds nothing, so creating or removing an npmrc changes
        // the key just as editing one does.
        if (stat(file.c_str(), &about) == 0) {
            key += file + " " + std::to_string(about.st_size) + " " +
                   std::to_string(about.st_mtim.tv_sec) + "." +
                   std::to_string(about.st_mtim.tv_nsec) + "\n";
        }
    }
    return key;
}

// Accepts the scope followed by at least one lower-case letter, digit or hyphen. The rest of this
// code relies on it before cutting the scope off with substr. As the short name has no '/' or '.',
// it stays one path component in a cache key, and as it has no '_', the first '_' in a key marks
// where the version starts.
bool isFamilyPackage(std::string_view package) {
    if (package.substr(0, kScope.size()) != kScope || package.size() == kScope.size()) {
        return false;
    }
    for (const char c : package.substr(kScope.size())) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return true;
}

// The version comes from npm's answer or from a cache key and goes into a command argument and a
// folder name, so its length is bounded and characters such as '/', '@', '_' and blanks are
// refused.
bool isVersion(std::string_view version) {
    if (version.empty() || version.size() > 64) {
        return false;
    }
    for (const char c : version) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '+')) {
            return false;
        }
    }
    return true;
}

// Keeps the end of a long text: of 5000 bytes, those from offset 3000 on.
std::string tail(const std::string& text) {
    constexpr std::size_t kMost = 2000;
    return text.size() <= kMost ? text : text.substr(text.size() - kMost);
}

// Sorts a failed run by the error codes npm prints, the first match deciding. When the run itself
// reported an error code, its message is used and npm's output is ignored. Whatever matches none
// of the codes counts as Unreachable, the kind that lets devIndex remember the failure and fetch
// fall back to a cached package.
SourceError npmFailure(const platform::ProgramRun& run, const std::error_code& ec) {
    const std::string said = ec ? ec.message() : tail(run.errors + run.output);
    if (said.find("EINTEGRITY") != std::string::npos) {
        return error(SourceError::Kind::Integrity, "字体包的校验值不符，已丢弃。", said);
    }
    if (said.find("ENOSPC") != std::string::npos) {
        return error(SourceError::Kind::DiskFull, "磁盘已满，字体包无法下载。", said);
    }
    if (said.find("E404") != std::string::npos) {
        return error(SourceError::Kind::Invalid, "npm 上没有这个字体包。", said);
    }
    return error(SourceError::Kind::Unreachable, "连不上 npm 软件源。", said);
}

// The cached index: its version on the first line, then "Key<TAB>Style;Style".
std::string indexText(const std::string& version, const DevIndex& index) {
    // Version 1.0.0 with one family gives "1.0.0", then "ValleySans<TAB>Regular;Bold Italic".
    // Nothing is escaped, so keys and styles must hold no tab, semicolon or newline; indexOfText
    // splits on the same characters.
    std::string text = version + "\n";
    for (const auto& [key, styles] : index) {
        text += key + "\t";
        for (std::size_t i = 0; i < styles.size(); ++i) {
            text += (i == 0 ? "" : ";") + styles[i];
        }
        text += "\n";
    }
    return text;
}

DevIndex indexOfText(std::string_view text) {
    DevIndex index;
    // Starting at the first newline passes over the version line, which would otherwise be read as
    // a family. Text without a newline gives an empty index.
    std::size_t at = text.find('\n');
    while (at != std::string_view::npos && at + 1 < text.size()) {
        const std::size_t start = at + 1;
        at = text.find('\n', start);
        // On a last line without a newline, at is npos; substr then cuts the length to what is
        // left, and the loop ends after this line.
        const std::string_view line = text.substr(start, at - start);
        const std::size_t tab = line.find('\t');
        if (tab == 0 || tab == std::string_view::npos) {
            continue;
        }
        std::vector<std::string>& styles = index[std::string(line.substr(0, tab))];
        std::string_view rest = line.substr(tab + 1);
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            styles.emplace_back(rest.substr(0, semicolon));
            rest = semicolon == std::string_view::npos ? std::string_view()
                                                       : rest.substr(semicolon + 1);
        }
    }
    return index;
}

// Versions part by part, each part's leading number as a number ("1.10.0" after "1.9.2");
// a part whose number is followed by more ("0-beta", a pre-release) comes before the plain
// one, and such parts order by their text.
bool isOlderVersion(std::string_view a, std::string_view b) {
    // The shorter version is padded with empty parts that read as 0, so "1.2" and "1.2.0" are
    // equal and neither is older. For "1.9.2" and "1.10.0" the first parts tie and 9 < 10 decides,
    // where a text comparison would put "1.10.0" first.
    while (!a.empty() || !b.empty()) {
        const std::string_view partA = a.substr(0, a.find('.'));
        const std::string_view partB = b.substr(0, b.find('.'));
        a = partA.size() < a.size() ? a.substr(partA.size() + 1) : std::string_view();
        b = partB.size() < b.size() ? b.substr(partB.size() + 1) : std::string_view();
        std::uint64_t numberA = 0;
        std::uint64_t numberB = 0;
        const char* restA = std::from_chars(partA.data(), partA.data() + partA.size(), numberA).ptr;
        const char* restB = std::from_chars(partB.data(), partB.data() + partB.size(), numberB).ptr;
        if (numberA != numberB) {
            return numberA < numberB;
        }
        const std::string_view suffixA(restA, partA.data() + partA.size() - restA);
        const std::string_view suffixB(restB, partB.data() + partB.size() - restB);
        if (suffixA.empty() != suffixB.empty()) {
            // For "1.0.0-beta" against "1.0.0" the third parts share the number 0, and a is older
            // because only its part has something after the number.
            return !suffixA.empty();
        }
        if (suffixA != suffixB) {
            return suffixA < suffixB;
        }
    }
    return false;
}

}  // namespace

// Looks up npm and reads the snapshot once. Each family is stored under its own id with its
// package's name and version, and list finds it by the lower-case form of the index key. Should
// two packages carry the same family id, the later one replaces the earlier.
NpmSource::NpmSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache)
    : npm_(platform::findProgram("npm")),
      cache_(std::move(cache)),
      indexPath_(settings.cacheFolder + "/npm/dev-index.tsv") {
    const MetadataSnapshot snapshot =
        MetadataSnapshot::load(settings.snapshotFolder + "/npm.tsv.gz");
    for (const auto& [package, known] : snapshot.packages()) {
        for (const Family& family : known.families) {
            known_[family.id] = {package, known.version, family};
        }
    }
}

// Goes by the lookup made in the constructor, so an npm installed afterwards is noticed only by a
// new NpmSource.
std::optional<SourceError> NpmSource::unavailable() const {
    if (npm_.empty()) {
        return error(SourceError::Kind::Unavailable,
                     "这台电脑没有 npm 命令（Debian 的 npm 软件包），Google 字体不可用。");
    }
    return std::nullopt;
}

// Asks for the version and the integrity in one call, so that both describe the same release.
// packVerified depends on that pair: it requests exactly this version and compares against exactly
// this hash.
Outcome<NpmSource::Newest> NpmSource::newest(const std::string& package, bool tryOnce,
                                             std::stop_token stop) const {
    std::vector<std::string> argv = {npm_, "view", package, "version", "dist.integrity", "--json"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    if (tryOnce) {
        argv.push_back("--fetch-retries=0");
    }
    std::error_code ec;
    const platform::ProgramRun view = platform::runToEnd(argv, {}, {}, stop, ec);
    // Tested before the exit status, so that a run ended by the caller is reported as Stopped and
    // not as a registry failure, which would start the fallbacks.
    if (view.stopped) {
        return {std::nullopt, error(SourceError::Kind::Stopped, "已停止。")};
    }
    if (ec || view.exitStatus != 0) {
        return {std::nullopt, npmFailure(view, ec)};
    }
    const std::optional<std::string> version = npmAnswerField(view.output, "version");
    const std::optional<std::string> integrity = npmAnswerField(view.output, "dist.integrity");
    // rfind with position 0 matches only at the beginning. The prefix is required here because
    // packVerified builds "sha512-" plus the file's hash and compares the two texts.
    if (!version || !isVersion(*version) || !integrity || integrity->rfind("sha512-", 0) != 0) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "npm 的回答无法读取。", tail(view.output))};
    }
    return {Newest{*version, *integrity}, std::nullopt};
}

Outcome<std::string> NpmSource::packVerified(const std::string& package, const Newest& newest,
                                             const std::string& folder,
                                             const FetchProgress& progress,
                                             std::stop_token stop) const {
    std::vector<std::string> argv = {npm_, "pack", package + "@" + newest.version, "--json"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    std::error_code ec;
    const platform::ProgramRun run = platform::runToEnd(argv, {}, folder, stop, ec);
    if (run.stopped) {
        return {std::nullopt, error(SourceError::Kind::Stopped, "已停止。")};
    }
    std::string tarball;
    // npm chooses the tarball's file name, so the folder is searched instead of deriving the name
    // from the package and version.
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".tgz")) {
                tarball = folder + "/" + name;
            }
        }
        closedir(listing);
    }
    // A run that ends well but leaves no tarball is a failure too.
    if (ec || run.exitStatus != 0 || tarball.empty()) {
        return {std::nullopt, npmFailure(run, ec)};
    }
    progress("verify", 0, 0);
    const std::optional<std::string> sha512 = sha512Base64OfFile(tarball);
    // A file that could not be hashed is treated as a mismatch, with "unreadable" in the detail.
    if (!sha512 || "sha512-" + *sha512 != newest.integrity) {
        return {std::nullopt, error(SourceError::Kind::Integrity, "字体包的校验值不符，已丢弃。",
                                    "sha512-" + sha512.value_or("unreadable") + " instead of " +
                                        newest.integrity)};
    }
    return {tarball, std::nullopt};
}

// Downloads the newest dev package into a scratch folder, reads the declarations from its tarball
// and stores the result at indexPath_. The package itself is not put into the cache; the index
// text is all that is kept of it.
Outcome<DevIndex> NpmSource::fetchDevIndex(std::stop_token stop) {
    const std::string package(kDevPackage);
    // npm's own retries keep an unreachable registry a minute and more; a listing falls
    // back to the kept index at once and asks again next time.
    const Outcome<Newest> latest = newest(package, true, stop);
    if (!latest.value) {
        return {std::nullopt, latest.error};
    }
    std::error_code ec;
    const auto scratch = cache_->scratch(ec);
    if (!scratch) {
        return {std::nullopt, error(ec.value() == ENOSPC ? SourceError::Kind::DiskFull
                                                         : SourceError::Kind::Invalid,
                                    "缓存文件夹无法使用。", ec.message())};
    }
    // Listings take no progress callback, so the steps packVerified reports go to an empty one.
    const Outcome<std::string> tarball = packVerified(
        package, *latest.value, scratch->path(),
        [](std::string_view, std::uint64_t, std::uint64_t) {}, stop);
    if (!tarball.value) {
        return {std::nullopt, tarball.error};
    }
    constexpr std::string_view kDeclarations = "package/index.d.ts";
    std::string readError;
    const auto entries = readTarball(
        *tarball.value, [&](std::string_view path) { return path == kDeclarations; }, readError);
    const PackageEntry* declarations =
        entries ? resolveInsidePackage(*entries, kDeclarations) : nullptr;
    DevIndex index = declarations ? readDevIndex(declarations->data) : DevIndex{};
    // Covers an unreadable tarball, absent declarations and declarations without a family.
    // Returning before the write leaves the previously kept index in place for devIndex to fall
    // back on.
    if (index.empty()) {
        return {std::nullopt, error(SourceError::Kind::Invalid, "Google 字体的目录无法读取。",
                                    readError.empty() ? package : readError)};
    }
    // Without a copy kept the next listing asks again; the index itself is good.
    files::writeFileAtomically(indexPath_, indexText(latest.value->version, index), 0600, ec);
    return {std::move(index), std::nullopt};
}

// Tries in order the kept index if young enough, a remembered failure, the registry, and last the
// kept index whatever its age. In that last case stale is set beside the returned value, so the
// caller can show the families and the reason; on the other paths it is left untouched.
Outcome<DevIndex> NpmSource::devIndex(std::stop_token stop, std::optional<SourceError>& stale) {
    std::error_code ec;
    const std::optional<std::string> cached = files::readWholeFile(indexPath_, ec);
    struct stat about {};
    if (cached && stat(indexPath_.c_str(), &about) == 0 &&
        std::time(nullptr) - about.st_mtime <= kIndexMaxAge) {
        return {indexOfText(*cached), std::nullopt};
    }
    const std::string settings = npmSettingsKey(npm_);
    const std::string unreachablePath = indexPath_ + ".unreachable";
    Outcome<DevIndex> fresh;
    const std::optional<std::string> failed = files::readWholeFile(unreachablePath, ec);
    // All three must hold: the marker exists, is at most 600 seconds old and was written under the
    // same npm settings. A marker 300 seconds old stops the call, unless for instance a proxy
    // variable has changed since, in which case npm is asked at once.
    if (failed && stat(unreachablePath.c_str(), &about) == 0 &&
        std::time(nullptr) - about.st_mtime <= kUnreachableRetry &&
        failed->starts_with(settings + std::string(kUnreachableSeparator))) {
        fresh.error = error(SourceError::Kind::Unreachable, "连不上 npm 软件源。",
                            failed->substr(settings.size() + kUnreachableSeparator.size()));
    } else {
        fresh = fetchDevIndex(stop);
        // Only Unreachable is remembered. A stopped run or an unreadable answer says nothing about
        // the connection and must not hold back the next listing. A success removes the marker.
        if (!fresh.value && fresh.error->kind == SourceError::Kind::Unreachable) {
            files::writeFileAtomically(
                unreachablePath,
                settings + std::string(kUnreachableSeparator) + fresh.error->detail, 0600, ec,
                {.temporaryFolder = {}, .durable = false});
        } else if (fresh.value) {
            unlink(unreachablePath.c_str());
        }
    }
    // A stop is passed on even when a kept index exists, since the caller no longer wants a list.
    // Without a kept index the error goes back as it is, and list turns to the snapshot.
    if (fresh.value || !cached || fresh.error->kind == SourceError::Kind::Stopped) {
        return fresh;
    }
    stale = fresh.error;
    stale->message = "连不上 npm 软件源，列出的是上次取得的 Google 字体目录。";
    return {indexOfText(*cached), std::nullopt};
}

// Builds the families from the index, taking the snapshot's entry where it has one and the naming
// rule otherwise. If there is no index at all, the snapshot alone is listed. A value and an error
// returned together mean a usable but older list; an error without a value means no list.
Outcome<std::vector<Family>> NpmSource::list(std::stop_token stop) {
    if (auto missing = unavailable()) {
        return {std::nullopt, missing};
    }
    std::optional<SourceError> stale;
    const Outcome<DevIndex> index = devIndex(stop, stale);
    // A stop must not fall through to the snapshot list below, which is meant for a registry that
    // failed.
    if (!index.value && index.error->kind == SourceError::Kind::Stopped) {
        return {std::nullopt, index.error};
    }
    std::vector<Family> families;
    const auto add = [&](const Known& known) {
        if (known.version.empty() || !isFamilyPackage(known.package)) {
            return;  // the registry lacked it when the snapshot was made
        }
        // Works on a copy, since known_ serves later listings too. The snapshot's id is the
        // lower-case family key; here it is replaced by one made from the package name, as for
        // families the snapshot lacks.
        Family family = known.family;
        family.id = "npm:" + known.package.substr(kScope.size());
        family.source = "npm";
        family.package = known.package;
        family.version = known.version;
        families.push_back(std::move(family));
    };
    if (!index.value) {
        // Neither the registry nor a kept index: what the snapshot knows, and why.
        stale = index.error;
        stale->message = "连不上 npm 软件源，列出的是随程序附带的 Google 字体目录。";
        for (const auto& [key, known] : known_) {
            add(known);
        }
        return {std::move(families), stale};
    }
    for (const auto& [key, styles] : *index.value) {
        // The index key ValleySans is looked up as "valleysans". A hit goes through add and never
        // reaches the naming rule, even if add leaves it out for want of a version.
        const auto found = known_.find(asciiLower(key));
        if (found != known_.end()) {
            add(found->second);
            continue;
        }
        // The version stays empty for these families. isCached therefore answers false for them,
        // and fetch sees a version other than the listed one and clears the file list.
        Family family;
        family.package = std::string(kScope) + packageOfKey(key);
        if (!isFamilyPackage(family.package)) {
            continue;
        }
        family.id = "npm:" + family.package.substr(kScope.size());
        family.source = "npm";
        family.englishName = nameOfKey(key);
        family.styles = styles;
        families.push_back(std::move(family));
    }
    return {std::move(families), stale};
}

// Downloads, verifies and unpacks one version, then moves it into the cache under key; an empty
// result means success. The caller must hold the lock for key and have found it absent. Everything
// before keep happens in the scratch folder, so a failure on the way leaves no half-filled package
// under the key.
std::optional<SourceError> NpmSource::fetchPackage(const std::string& package, const Newest& newest,
                                                   const std::string& key,
                                                   const FetchProgress& progress,
                                                   std::stop_token stop) {
    std::error_code ec;
    const auto scratch = cache_->scratch(ec);
    if (!scratch) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            "缓存文件夹无法使用。", ec.message());
    }
    progress("fetch", 0, 0);
    const Outcome<std::string> tarball =
        packVerified(package, newest, scratch->path(), progress, stop);
    if (!tarball.value) {
        return tarball.error;
    }
    progress("unpack", 0, 0);
    const std::string licencePath = std::string("package/") + kLicenceDocument;
    std::string readError;
    // Entries are filtered by path while reading, so only the licence and the font files are asked
    // for, not the package's scripts.
    const auto entries = readTarball(
        *tarball.value,
        [&](std::string_view path) { return path == licencePath || isScalableFontName(path); },
        readError);
    if (!entries) {
        return error(SourceError::Kind::Invalid, "字体包无法读取。", readError);
    }
    std::map<std::string, std::string> documents;
    if (const PackageEntry* licence = resolveInsidePackage(*entries, licencePath)) {
        documents[kLicenceDocument] = licence->data;
    }
    const std::string complete = scratch->path() + "/package";
    // The order matters: keep runs only if the whole package was written, and both report through
    // the same ec, which tells a full disk from other failures.
    if (!writeUnpackedPackage(complete, *entries, documents, ec) ||
        !cache_->keep(complete, "npm", key, ec)) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            ec.value() == ENOSPC ? "磁盘已满，字体无法保存。" : "字体无法存入缓存。", ec.message());
    }
    return std::nullopt;
}

// The listed version's package; a fetch that then finds a newer one fetches that.
bool NpmSource::isCached(const Family& family) const {
    // The name is checked first because the last operand cuts off the scope by length, which needs
    // a package that begins with it.
    return isFamilyPackage(family.package) && !family.version.empty() &&
           cache_->holds("npm", family.package.substr(kScope.size()) + "_" + family.version);
}

// The listed version wins as soon as it is met, even over a newer one. Otherwise, with
// valley-sans_0.9.2 and valley-sans_0.10.0 cached and 0.8.0 listed, the result is 0.10.0. The '_'
// in the prefix keeps out valley-sans-mono_1.0.0. The package must have passed isFamilyPackage, as
// fetch ensures.
std::optional<std::string> NpmSource::cachedVersion(const Family& family) const {
    const std::string prefix = family.package.substr(kScope.size()) + "_";
    std::optional<std::string> best;
    for (const std::string& key : cache_->keys("npm")) {
        if (!key.starts_with(prefix)) {
            continue;
        }
        const std::string version = key.substr(prefix.size());
        if (version == family.version) {
            return version;
        }
        if (isVersion(version) && (!best || isOlderVersion(*best, version))) {
            best = version;
        }
    }
    return best;
}

// Delivers the newest version the registry names, which may be newer than the listed one; the
// cached version serves only if the registry is unreachable. Even then the package must still be
// in the cache once the lock is held.
Outcome<FetchedFamily> NpmSource::fetch(const Family& family, const FetchProgress& progress,
                                        std::stop_token stop) {
    if (!isFamilyPackage(family.package)) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "不是 Google 字体的软件包。", family.package)};
    }
    progress("wait", 0, 0);
    // With a package at hand npm's retries would keep the user a minute for nothing.
    const std::optional<std::string> kept = cachedVersion(family);
    Outcome<Newest> latest = newest(family.package, kept.has_value(), stop);
    // Only an unreachable registry together with a cached version goes on from here. A stop, an
    // unknown package or an unreadable answer ends the fetch even when a cached version exists.
    if (!latest.value && (latest.error->kind != SourceError::Kind::Unreachable || !kept)) {
        if (latest.error->kind == SourceError::Kind::Unreachable) {
            latest.error->message = "连不上 npm 软件源，这个字体也没有下载过。";
        }
        return {std::nullopt, latest.error};
    }
    // The registry not reached: the cached package, checked when it was kept.
    const std::string version = latest.value ? latest.value->version : *kept;
    std::error_code ec;
    const std::string key = family.package.substr(kScope.size()) + "_" + version;
    // Taken before the cache is asked, and held until the function returns. A second fetch of the
    // same key that waited for it then finds the package instead of downloading it again.
    const auto held = cache_->lock("npm", key, ec);
    if (!held) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "缓存文件夹无法使用。", ec.message())};
    }
    if (!cache_->has("npm", key)) {
        if (!latest.value) {
            return {std::nullopt, latest.error};  // trimmed meanwhile
        }
        if (auto failed = fetchPackage(family.package, *latest.value, key, progress, stop)) {
            return {std::nullopt, failed};
        }
    }
    // A package just downloaded is read back from the cache like an old one, so both take the same
    // path from here on.
    const std::string folder = cache_->packageFolder("npm", key);
    const std::optional<UnpackedPackage> package = readUnpackedPackage(folder);
    if (!package) {
        return {std::nullopt, error(SourceError::Kind::Invalid, "缓存里的字体包不完整。", folder)};
    }
    // The snapshot's file list belongs to its version; another one is taken whole.
    Family current = family;
    if (version != family.version) {
        current.files.clear();
    }
    Outcome<std::vector<std::string>> fonts = familyFonts(*package, current);
    if (!fonts.value) {
        return {std::nullopt, fonts.error};
    }
    FetchedFamily fetched;
    fetched.fontFiles = std::move(*fonts.value);
    // The licence is optional: without the file the text stays as it was constructed and the fonts
    // are still delivered.
    if (const auto licence = files::readWholeFile(folder + "/doc/" + kLicenceDocument, ec)) {
        fetched.licenceText = *licence;
    }
    // Trimming comes last, after the fonts and the licence have been read, and is told which
    // folder this fetch is using.
    cache_->trim({folder});
    return {std::move(fetched), std::nullopt};
}

}  // namespace zandrel::catalogue::sources
