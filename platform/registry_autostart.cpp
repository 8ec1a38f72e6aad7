/*
 * Maps the Run key's values to desktop entries in one folder: the file's base name is the value's
 * name and its exec text the data. Lookups list the folder and compare names without regard to
 * case, as it may hold several spellings of one name. matchingNames puts the exact spelling first,
 * and reading and writing rely on that order. Hidden entries do not count as values. Nothing here
 * takes a lock, so callers that write must hold one.
 */
#include "platform/registry_autostart.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "common/files.h"
#include "common/path_join.h"
#include "platform/desktop_entry.h"
#include "platform/registry_store_file.h"

namespace zandrel::platform::registry_detail {
namespace {

constexpr std::string_view kSuffix = ".desktop";

// Base names of the folder's desktop entries, sorted; a missing folder has none.
std::vector<std::string> entryNames(const std::string& folder, std::error_code& ec) {
    ec.clear();
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno != ENOENT) {
            ec = files::lastError();
        }
        return names;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view file = item->d_name;
        // "app.desktop" gives "app"; a file called just ".desktop" has no base name and is passed
        // over.
        if (file.size() > kSuffix.size() && file.ends_with(kSuffix)) {
            names.emplace_back(file.substr(0, file.size() - kSuffix.size()));
        }
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the choice between several spellings the same on
    // each run.
    std::sort(names.begin(), names.end());
    return names;
}

// The entries whose name matches, the exact spelling first.
std::vector<std::string> matchingNames(const std::string& folder, const std::string& name,
                                       std::error_code& ec) {
    std::vector<std::string> matches;
    for (auto& candidate : entryNames(folder, ec)) {
        if (equalsIgnoreCase(candidate, name)) {
            matches.push_back(std::move(candidate));
        }
    }
    // Stable, so the other spellings stay sorted: for "app", the list "APP", "App", "app" becomes
    // "app", "APP", "App".
    std::stable_partition(matches.begin(), matches.end(),
                          [&](const std::string& candidate) { return candidate == name; });
    return matches;
}

std::string entryPath(const std::string& folder, const std::string& name) {
    return joinPath(folder, name + std::string(kSuffix));
}

std::optional<DesktopEntry> visibleEntry(const std::string& path, std::error_code& ec) {
    auto entry = readDesktopEntry(path, ec);
    // Hidden marks an entry as deleted by the user, so it reads as absent although the file is
    // there.
    if (entry && entry->hidden) {
        entry.reset();
    }
    return entry;
}

// A switched-off entry of the same name as a system-wide one is what keeps that one from
// starting: it is the user's, not a value.
bool masksSystemEntry(const std::string& name) {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // The XDG rules name /etc/xdg as the default when the variable is unset or empty.
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const size_t end = std::min(list.find(':'), list.size());
        const std::string_view dir = list.substr(0, end);
        // For "/a:/b" the first round takes "/a" and removes three characters, the colon included;
        // the last takes "/b" and removes two, as min stops at the end of the list.
        list.remove_prefix(std::min(end + 1, list.size()));
        struct stat info {};
        if (!dir.empty() &&
            ::stat(entryPath(joinPath(std::string(dir), "autostart"), name).c_str(), &info) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<RegistryValue> getRunValue(const std::string& folder, const std::string& name,
                                         std::error_code& ec) {
    // Goes on past hidden entries, so a hidden exact spelling does not conceal a visible one in
    // other case.
    for (const auto& match : matchingNames(folder, name, ec)) {
        const auto entry = visibleEntry(entryPath(folder, match), ec);
        // An unreadable match ends the search, rather than letting a later spelling answer in its
        // place.
        if (ec) {
            return std::nullopt;
        }
        if (entry) {
            return RegistryValue::text(entry->exec);
        }
    }
    return std::nullopt;
}

void setRunValue(const std::string& folder, const std::string& name, const RegistryValue& value,
                 std::error_code& ec) {
    ec.clear();
    // The name becomes a file name: a slash would lead into another folder, and a null character
    // would cut the path short.
    const bool fileName = !name.empty() && name.find('/') == std::string::npos &&
                          name.find('\0') == std::string::npos;
    // ExpandString is refused as well, since an entry stores no type and getRunValue gives each
    // one back as String.
    if (value.type != RegistryType::String || !fileName) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return;
    }
    const auto matches = matchingNames(folder, name, ec);
    if (ec) {
        return;
    }
    // An existing entry keeps its spelling; other spellings of the same value go.
    const std::string kept = matches.empty() ? name : matches.front();
    DesktopEntry entry;
    entry.name = kept;
    entry.exec = value.data;
    writeAutostartEntry(entryPath(folder, kept), entry, ec);
    if (ec) {
        return;
    }
    // Starts at 1 because entry 0 was just written. The write comes first, so its failure leaves
    // the other spellings in place. Hidden spellings stay, and errors are ignored because the
    // value is already set.
    for (size_t i = 1; i < matches.size(); ++i) {
        std::error_code ignored;
        if (visibleEntry(entryPath(folder, matches[i]), ignored)) {
            deleteDesktopEntry(entryPath(folder, matches[i]), ignored);
        }
    }
}

bool deleteRunValue(const std::string& folder, const std::string& name, std::error_code& ec) {
    bool deleted = false;
    for (const auto& match : matchingNames(folder, name, ec)) {
        const std::string path = entryPath(folder, match);
        // A hidden entry that covers a system-wide one is kept, as removing it would let that
        // program start again. A hidden entry that covers nothing is deleted like a visible one.
        if (!visibleEntry(path, ec) && masksSystemEntry(match)) {
            if (ec) {
                return false;
            }
            continue;
        }
        // The call stands left of || so that it runs for each match, even after an earlier one was
        // deleted.
        deleted = deleteDesktopEntry(path, ec) || deleted;
        if (ec) {
            return false;
        }
    }
    return deleted;
}

std::vector<std::string> runValueNames(const std::string& folder, std::error_code& ec) {
    std::vector<std::string> names;
    for (const auto& candidate : entryNames(folder, ec)) {
        // An unreadable entry is not a value; it does not make the whole list fail.
        std::error_code ignored;
        // Compares with names already accepted, so a hidden "App" does not block a visible "app";
        // when both are visible, only "App", which sorts first, is listed.
        const bool duplicate = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return equalsIgnoreCase(n, candidate);
        });
        if (!duplicate && visibleEntry(entryPath(folder, candidate), ignored)) {
            names.push_back(candidate);
        }
    }
    return names;
}

}  // namespace zandrel::platform::registry_detail
