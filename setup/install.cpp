#include "setup/install.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/files.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/desktop_entry.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "recovery/self_registration.h"

namespace zandrel::setup {
namespace fs = std::filesystem;
namespace {

// What the programs create while they run belongs to the user, not to the package.
bool isRuntimeState(const fs::path& name) {
    return name == names::kWorkFolder || name == names::kStoreFolder ||
           name == names::kCookieFolder || name == names::kSettingsFile;
}

// Each file is copied beside its target and renamed over it, so a running program keeps
// its old file intact.
void copyProgramFiles(const fs::path& from, const fs::path& to, std::error_code& ec) {
    files::createFolders(to.string(), ec, 0755);
    if (ec) {
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        const fs::path name = entry.path().filename();
        if (isRuntimeState(name)) {
            continue;
        }
        const fs::path target = to / name;
        if (entry.is_directory()) {
            copyProgramFiles(entry.path(), target, ec);
        } else if (entry.is_regular_file()) {
            const fs::path staged = to / (".setup-" + name.string());
            fs::copy_file(entry.path(), staged, fs::copy_options::overwrite_existing, ec);
            if (!ec) {
                fs::rename(staged, target, ec);
            }
        }
        if (ec) {
            return;
        }
    }
}

void writeShortcut(const std::string& path, const std::string& name, const std::string& exec,
                   const std::string& folder, std::error_code& ec) {
    platform::DesktopEntry entry;
    entry.name = name;
    entry.exec = exec;
    entry.icon = names::kIconName;
    entry.workingDirectory = folder;
    platform::writeDesktopEntry(path, entry, ec);
    // Desktops only start launchers on the desktop that are marked executable.
    if (!ec) {
        chmod(path.c_str(), 0755);
    }
}

std::string desktopFile(std::string_view name) {
    return std::string(name) + ".desktop";
}

// The icon goes where icon themes look for an application's own icons (the hicolor
// fallback theme), so menus and the desktop find it by name.
void installIcon(const std::string& programFolder, const platform::UserDirs& dirs,
                 std::error_code& ec) {
    const fs::path folder = fs::path(dirs.dataHome) / names::kIconFolder;
    files::createFolders(folder.string(), ec, 0755);
    if (!ec) {
        fs::copy_file(fs::path(programFolder) / names::kIconFile,
                      folder / (std::string(names::kIconName) + ".png"),
                      fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

std::string defaultInstallFolder(const platform::UserDirs& dirs) {
    return withTrailingSlash(joinPath(dirs.dataHome, "zandrel"));
}

void install(const InstallOptions& options, const platform::UserDirs& dirs, std::error_code& ec) {
    ec.clear();
    const std::string folder = withTrailingSlash(fs::absolute(options.to, ec).string());
    if (ec) {
        return;
    }
    copyProgramFiles(options.from, folder, ec);
    if (ec) {
        return;
    }

    platform::RegistryStore registry({dirs.configHome});
    registry.setValue(std::string(names::kInstallKey), std::string(names::kInstallDirValue),
                      platform::RegistryValue::text(folder), ec);
    if (!ec && !options.referral.empty()) {
        registry.setValue(std::string(names::kReferralKey), std::string(names::kReferralValue),
                          platform::RegistryValue::text(options.referral), ec);
    }
    if (ec) {
        return;
    }

    // Without its icon the product still works: menus show a generic one.
    std::error_code iconError;
    installIcon(folder, dirs, iconError);

    const platform::SpecialFolders special = platform::SpecialFolders::forUser(dirs);
    const std::string group = joinPath(special.startMenu, names::kMenuGroup);
    const std::string mainExec = platform::quoteExecArgument(joinPath(folder, names::kMainProgram));
    // The bundled catalogue answers only its own program's view: the web-site entry starts
    // a server of its own that hands the user's browser its key.
    const std::string siteExec =
        options.site == names::kDefaultCatalogueAddress
            ? platform::execCommandLine(
                  {joinPath(folder, names::kCatalogueServer), std::string(names::kBrowseSwitch)})
            : platform::execCommandLine({"xdg-open", options.site});
    const struct {
        std::string path;
        std::string_view name;
        std::string exec;
    } shortcuts[] = {
        {joinPath(special.desktop, desktopFile(names::kMainShortcut)), names::kMainShortcut,
         mainExec},
        {joinPath(group, desktopFile(names::kMainShortcut)), names::kMainShortcut, mainExec},
        {joinPath(group, desktopFile(names::kSiteShortcut)), names::kSiteShortcut, siteExec},
        {joinPath(group, desktopFile(names::kUninstallShortcut)), names::kUninstallShortcut,
         platform::quoteExecArgument(joinPath(folder, names::kUninstaller))},
    };
    for (const auto& shortcut : shortcuts) {
        writeShortcut(shortcut.path, std::string(shortcut.name), shortcut.exec, folder, ec);
        if (ec) {
            return;
        }
    }
    // The store's fonts live only for a session: lumguard brings them back at each login,
    // and from its first run on it keeps its own entries. Until then, nothing would start
    // it, so the setup leaves the same entries.
    recovery::registerForNextLogin(dirs, joinPath(folder, names::kRecoveryProgram), ec);
}

}  // namespace zandrel::setup
