#include "catalogue/sources/npm/npm_source.h"

#include <dirent.h>

#include "catalogue/sources/content_hash.h"
#include "catalogue/sources/npm/npm_answer.h"
#include "catalogue/sources/package_archive.h"
#include "catalogue/sources/unpacked_package.h"
#include "common/files.h"
#include "platform/process.h"

namespace zandrel::catalogue::sources {
namespace {

constexpr std::string_view kScope = "@expo-google-fonts/";
constexpr char kLicenceDocument[] = "LICENSE_FONT";
// npm's own chatter (update checks, funding and audit notes) has no place here.
const std::vector<std::string> kQuiet = {"--no-update-notifier", "--no-fund", "--no-audit"};

SourceError error(SourceError::Kind kind, std::string message, std::string detail = {}) {
    return {kind, std::move(message), std::move(detail)};
}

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

std::string tail(const std::string& text) {
    constexpr std::size_t kMost = 2000;
    return text.size() <= kMost ? text : text.substr(text.size() - kMost);
}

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

}  // namespace

NpmSource::NpmSource(const SourceSettings& settings, std::shared_ptr<PackageCache> cache)
    : npm_(platform::findProgram("npm")),
      cache_(std::move(cache)),
      snapshot_(MetadataSnapshot::load(settings.snapshotFolder + "/npm.tsv.gz")) {}

std::optional<SourceError> NpmSource::unavailable() const {
    if (npm_.empty()) {
        return error(SourceError::Kind::Unavailable,
                     "这台电脑没有 npm 命令（Debian 的 npm 软件包），Google 字体不可用。");
    }
    return std::nullopt;
}

Outcome<std::vector<Family>> NpmSource::list(std::stop_token) {
    if (auto missing = unavailable()) {
        return {std::nullopt, missing};
    }
    std::vector<Family> families;
    for (const auto& [package, known] : snapshot_.packages()) {
        if (!isFamilyPackage(package)) {
            continue;
        }
        for (const Family& fromSnapshot : known.families) {
            Family family = fromSnapshot;
            family.id = "npm:" + package.substr(kScope.size());
            family.source = "npm";
            family.package = package;
            family.version = known.version;
            families.push_back(std::move(family));
        }
    }
    return {std::move(families), std::nullopt};
}

std::optional<SourceError> NpmSource::fetchPackage(
    const std::string& package, const std::string& version, const std::string& integrity,
    const std::string& key, const FetchProgress& progress, std::stop_token stop) {
    std::error_code ec;
    const auto scratch = cache_->scratch(ec);
    if (!scratch) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            "缓存文件夹无法使用。", ec.message());
    }
    progress("fetch", 0, 0);
    std::vector<std::string> argv = {npm_, "pack", package + "@" + version, "--json"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    const platform::ProgramRun run = platform::runToEnd(argv, {}, scratch->path(), stop, ec);
    if (run.stopped) {
        return error(SourceError::Kind::Stopped, "已停止。");
    }
    std::string tarball;
    if (DIR* folder = opendir(scratch->path().c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".tgz")) {
                tarball = scratch->path() + "/" + name;
            }
        }
        closedir(folder);
    }
    if (ec || run.exitStatus != 0 || tarball.empty()) {
        return npmFailure(run, ec);
    }
    progress("verify", 0, 0);
    const std::optional<std::string> sha512 = sha512Base64OfFile(tarball);
    if (!sha512 || "sha512-" + *sha512 != integrity) {
        return error(SourceError::Kind::Integrity, "字体包的校验值不符，已丢弃。",
                     "sha512-" + sha512.value_or("unreadable") + " instead of " + integrity);
    }
    progress("unpack", 0, 0);
    const std::string licencePath = std::string("package/") + kLicenceDocument;
    std::string readError;
    const auto entries = readTarball(
        tarball,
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
    if (!writeUnpackedPackage(complete, *entries, documents, ec) ||
        !cache_->keep(complete, "npm", key, ec)) {
        return error(
            ec.value() == ENOSPC ? SourceError::Kind::DiskFull : SourceError::Kind::Invalid,
            ec.value() == ENOSPC ? "磁盘已满，字体无法保存。" : "字体无法存入缓存。", ec.message());
    }
    return std::nullopt;
}

Outcome<FetchedFamily> NpmSource::fetch(const Family& family, const FetchProgress& progress,
                                        std::stop_token stop) {
    if (!isFamilyPackage(family.package)) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "不是 Google 字体的软件包。", family.package)};
    }
    progress("wait", 0, 0);
    std::vector<std::string> argv = {npm_,      "view",           family.package,
                                     "version", "dist.integrity", "--json"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    std::error_code ec;
    const platform::ProgramRun view = platform::runToEnd(argv, {}, {}, stop, ec);
    if (view.stopped) {
        return {std::nullopt, error(SourceError::Kind::Stopped, "已停止。")};
    }
    if (ec || view.exitStatus != 0) {
        return {std::nullopt, npmFailure(view, ec)};
    }
    const std::optional<std::string> version = npmAnswerField(view.output, "version");
    const std::optional<std::string> integrity = npmAnswerField(view.output, "dist.integrity");
    if (!version || !isVersion(*version) || !integrity || integrity->rfind("sha512-", 0) != 0) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "npm 的回答无法读取。", tail(view.output))};
    }
    const std::string key = family.package.substr(kScope.size()) + "_" + *version;
    const auto held = cache_->lock("npm", key, ec);
    if (!held) {
        return {std::nullopt,
                error(SourceError::Kind::Invalid, "缓存文件夹无法使用。", ec.message())};
    }
    if (!cache_->has("npm", key)) {
        if (auto failed = fetchPackage(family.package, *version, *integrity, key, progress, stop)) {
            return {std::nullopt, failed};
        }
    }
    const std::string folder = cache_->packageFolder("npm", key);
    const std::optional<UnpackedPackage> package = readUnpackedPackage(folder);
    if (!package) {
        return {std::nullopt, error(SourceError::Kind::Invalid, "缓存里的字体包不完整。", folder)};
    }
    // The snapshot's file list belongs to its version; a newer one is taken whole.
    Family current = family;
    if (*version != family.version) {
        current.files.clear();
    }
    Outcome<std::vector<std::string>> fonts = familyFonts(*package, current);
    if (!fonts.value) {
        return {std::nullopt, fonts.error};
    }
    FetchedFamily fetched;
    fetched.fontFiles = std::move(*fonts.value);
    if (const auto licence = files::readWholeFile(folder + "/doc/" + kLicenceDocument, ec)) {
        fetched.licenceText = *licence;
    }
    cache_->trim({folder});
    return {std::move(fetched), std::nullopt};
}

}  // namespace zandrel::catalogue::sources
