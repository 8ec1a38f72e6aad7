#include "uninstall/uninstall_steps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "common/ascii_case.h"
#include "common/names.h"
#include "common/path_join.h"
#include "common/tree_delete.h"
#include "platform/desktop_entry.h"
#include "platform/process_table.h"
#include "platform/session_fonts.h"
#include "platform/single_instance.h"

namespace zandrel::uninstall {
namespace {

// How long the main program's helpers may take to end when asked, before they are killed.
constexpr std::chrono::milliseconds kHelpersPatience{10000};

// Both sides get a trailing slash first, so that a folder written with one and the same folder
// written without it compare equal.
bool samePathIgnoringCase(const std::string& a, const std::string& b) {
    return equalsIgnoringAsciiCase(withTrailingSlash(a), withTrailingSlash(b));
}

// The path with symbolic links resolved; as given when it cannot be resolved.
std::string resolved(const std::string& path) {
    // realpath writes at most PATH_MAX bytes into a caller's buffer, so there is nothing to free.
    // It fails for a path that does not exist, for instance.
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::string desktopFile(const std::string& folder, std::string_view name) {
    return joinPath(folder, std::string(name) + ".desktop");
}

}  // namespace

bool isCompleteInstallation(const std::string& programFolder) {
    for (const std::string_view name :
         {names::kMainProgram, names::kHelperLibrary, names::kActivator}) {
        struct stat info {};
        // lstat does not follow links, so even a link whose target is gone counts as present.
        if (lstat(joinPath(programFolder, name).c_str(), &info) == 0) {
            return true;
        }
    }
    return false;
}

bool isDesktopFolder(const std::string& programFolder, const std::string& desktopFolder) {
    // A desktop reached through a link (a home below a linked /home) is the desktop all the
    // same: its tree must never be deleted.
    return samePathIgnoringCase(programFolder, desktopFolder) ||
           samePathIgnoringCase(resolved(programFolder), resolved(desktopFolder));
}

void killMainProgram() {
    std::error_code ec;
    const auto running = platform::processesNamed(names::kMainProgram, ec);
    if (running.empty()) {
        return;
    }
    // The web engine's processes and the catalogue server outlive a killed main program for
    // a moment, and the engine's network process then still writes its storage into the
    // folders deleted next: they are asked to end once it is gone, and waited for.
    const std::vector<pid_t> helpers = platform::descendantsOf(running.front(), ec);
    platform::killProcess(running.front(), ec);
    platform::endAndWait(helpers, kHelpersPatience);
}

void deleteRegistryPath(platform::RegistryStore& registry, const std::string& path) {
    // The last backslash divides the path: A\B\C gives key A\B and name C. Without a backslash the
    // key is empty and the whole path is the name.
    const size_t split = path.rfind('\\');
    const std::string key = split == std::string::npos ? std::string() : path.substr(0, split);
    const std::string name = path.substr(split == std::string::npos ? 0 : split + 1);
    std::error_code ec;
    // The order decides what is lost: when the value goes, the key with the same path is not
    // touched.
    if (!registry.deleteValue(key, name, ec)) {
        registry.deleteLeafKey(path, ec);
    }
}

void deleteRegistryEntries(const platform::UserDirs& dirs) {
    platform::RegistryStore registry({dirs.configHome});
    deleteRegistryPath(registry, std::string(names::kInstallKey));
    deleteRegistryPath(registry,
                       std::string(names::kRunKey) + "\\" + std::string(names::kRecoveryRunValue));
    std::error_code ignored;
    registry.removeWhenEmpty(ignored);
}

void deleteShortcuts(const platform::SpecialFolders& folders) {
    const std::string group = joinPath(folders.startMenu, names::kMenuGroup);
    const std::string shortcuts[] = {
        desktopFile(folders.desktop, names::kMainShortcut),
        desktopFile(folders.startup, names::kRecoveryShortcut),
        desktopFile(group, names::kMainShortcut),
        desktopFile(group, names::kSiteShortcut),
        desktopFile(group, names::kUninstallShortcut),
    };
    for (const std::string& shortcut : shortcuts) {
        std::error_code ignored;
        platform::deleteDesktopEntry(shortcut, ignored);
    }
    // The setup made the group for its three entries; with anything else in it, it stays.
    rmdir(group.c_str());
}

void deleteIcon(const platform::UserDirs& dirs) {
    unlink(joinPath(joinPath(dirs.dataHome, names::kIconFolder),
                    std::string(names::kIconName) + ".png")
               .c_str());
}

void deleteRuntimeFiles(const platform::UserDirs& dirs) {
    for (const std::string_view lock : {names::kSingleInstanceName, names::kRecoveryRunningName}) {
        unlink(platform::SingleInstanceLock::lockPath(dirs.runtimeDir, lock).c_str());
    }
    if (!dirs.runtimeDir.empty()) {
        unlink(joinPath(dirs.runtimeDir, names::kRestoredMarker).c_str());
    }
}

void deleteSessionFonts(const platform::UserDirs& dirs) {
    platform::SessionFontTable::removeAll({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
}

void deleteLocalCatalogueData(const platform::UserDirs& dirs) {
    deleteTree(joinPath(dirs.dataHome, names::kLocalCatalogueData));
    deleteTree(joinPath(dirs.cacheHome, names::kLocalCatalogueCache));
}

bool deleteOwnExecutable(const std::string& executable) {
    // The empty check comes first because unlink fails with ENOENT on an empty path, which would
    // otherwise count as removed. errno is read only after unlink has failed, when its value is
    // meaningful.
    return !executable.empty() && (unlink(executable.c_str()) == 0 || errno == ENOENT);
}

}  // namespace zandrel::uninstall
