#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue::sources {

// What a family is for, as the catalogue's filters name it.
enum class Category { Unknown, Serif, Sans, Monospace, Handwriting, Display, Icons };

// "serif", "sans", "monospace", "handwriting", "display", "icons", "" (Unknown).
std::string_view categoryName(Category category);
Category categoryFromName(std::string_view name);

// One font family that a source offers. Several families may come from one package.
struct Family {
    std::string id;           // "SOURCE:PACKAGE" or "SOURCE:PACKAGE:FAMILY", [a-z0-9.+:-]
    std::string source;       // the source's name(), e.g. "debian", "npm"
    std::string chineseName;  // by the face-name rule; empty when the font has none
    std::string englishName;
    Category category = Category::Unknown;
    // What the fonts cover: "zh-Hans", "zh-Hant", "ja", "ko", "en", ... and ISO 15924
    // scripts "Latn", "Cyrl", "Grek", "Arab", "Hans", "Hant", ...
    std::vector<std::string> languages;
    std::vector<std::string> scripts;
    std::vector<std::string> styles;  // "Regular", "Bold Italic", ...
    std::string version;              // the package's version
    std::string licence;  // short name: "OFL-1.1", "Apache-2.0", "GPL-2+ with font exception"
    std::uint64_t downloadBytes = 0;   // the package as fetched
    std::uint64_t installedBytes = 0;  // this family's font files (the package's when unknown)
    std::string package;               // the source's package name
    std::string updated;               // YYYY-MM-DD, empty when unknown
    bool variable = false;             // holds a variable font
    std::string summary;               // one line from the source
    // The font files of this family inside the package, as the package names them; empty
    // when not known (then every scalable font of the package belongs to it).
    std::vector<std::string> files;
};

// Why a listing or a fetch failed; message is for the page (Chinese, one sentence).
struct SourceError {
    enum class Kind {
        Unavailable,  // the source's tool is not installed
        Unreachable,  // the archive or registry could not be reached
        Integrity,    // a hash or signature did not match
        NoFonts,      // the package holds no scalable font of this family
        UnsafeLink,   // a font is a link out of the package
        DiskFull,     // no room in the cache
        Stopped,      // the caller stopped it
        Invalid,      // a malformed package or answer
    };
    Kind kind = Kind::Invalid;
    std::string message;
    std::string detail;  // what the tool said, for the log
};

// Progress of a fetch: bytes done of total (0 when unknown) in the stage named
// ("fetch", "verify", "unpack").
using FetchProgress =
    std::function<void(std::string_view stage, std::uint64_t done, std::uint64_t total)>;

// A family's files, verified and unpacked into the per-user cache.
struct FetchedFamily {
    std::vector<std::string> fontFiles;  // absolute paths inside the cache
    std::string licenceText;             // the licence of these fonts, possibly empty
    // The files' contents in fontFiles' order when the fetch has just read them (empty
    // otherwise): the family's archive is made without reading them back.
    std::vector<std::string> fontContents;
};

template <typename Value>
struct Outcome {
    std::optional<Value> value;
    // Set when value is not; beside a value, why it is not current (a listing of what
    // was kept because the registry could not be reached).
    std::optional<SourceError> error;
};

// Where sources keep their files and which tools they use; taken from the caller.
struct SourceSettings {
    std::string cacheFolder;     // per user, e.g. $XDG_CACHE_HOME/zandrel-catalogue
    std::string snapshotFolder;  // the committed metadata snapshots, beside the site
};

// A source of fonts. Implementations are thread safe: list() and fetch() may run at the
// same time on different threads.
class CatalogueSource {
public:
    virtual ~CatalogueSource() = default;

    // Short ASCII name used in ids and on the page ("debian", "npm").
    virtual std::string_view name() const = 0;
    // The name shown to people ("Debian 软件源").
    virtual std::string_view title() const = 0;
    // Nothing when the source can work here; otherwise why not (its tool is missing, say).
    virtual std::optional<SourceError> unavailable() const = 0;
    // The families offered now, from the source's index (refreshed by the source when its
    // lists are missing or old). Metadata that needs the font files comes from the
    // snapshot when it is there. Families with an error: the source could not be reached
    // and lists what it kept.
    virtual Outcome<std::vector<Family>> list(std::stop_token stop) = 0;
    // Fetches the package that holds the family (unless the cache has it), verifies it and
    // unpacks this family's fonts and licence into the cache. Nothing half-kept on failure.
    virtual Outcome<FetchedFamily> fetch(const Family& family, const FetchProgress& progress,
                                         std::stop_token stop) = 0;
    // True when the package of the family's version is complete in the per-user cache, so
    // that a fetch downloads nothing. Asks no tool and marks nothing as used.
    virtual bool isCached(const Family& family) const = 0;
};

}  // namespace zandrel::catalogue::sources
