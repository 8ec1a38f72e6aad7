#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

namespace zandrel::uninstall {

// Whether the folder still holds any of the main program, the helper library and the
// activation program (a file or a folder of that name counts).
bool isCompleteInstallation(const std::string& programFolder);

// Whether the program folder is the desktop folder, compared without regard to ASCII case,
// both as written and with symbolic links resolved.
bool isDesktopFolder(const std::string& programFolder, const std::string& desktopFolder);

// Ends the first of the user's processes that runs the main program, if there is one, and
// does not wait for it.
void killMainProgram();

// Deletes the value that the path's last component names under the key before it; when that
// value cannot be deleted, deletes the whole path as a key when it has no subkeys.
void deleteRegistryPath(platform::RegistryStore& registry, const std::string& path);

// Deletes the install-folder key and the recovery program's Run value, then the store's file
// when nothing else is left in it.
void deleteRegistryEntries(const platform::UserDirs& dirs);

// Deletes the five shortcuts: the desktop one, the recovery program's Startup entry and the
// three of the menu group, then the group folder when nothing else is in it.
void deleteShortcuts(const platform::SpecialFolders& folders);

// Deletes the icon the setup put into the user's icon theme (its folders are the theme's).
void deleteIcon(const platform::UserDirs& dirs);

// Deletes what the programs leave in the runtime folder: the single-instance lock files and
// the mark of a restored store.
void deleteRuntimeFiles(const platform::UserDirs& dirs);

// Takes away the session's font table and the fontconfig file that lists it.
void deleteSessionFonts(const platform::UserDirs& dirs);

// Deletes the bundled catalogue site's data folder of the user and its package cache.
void deleteLocalCatalogueData(const platform::UserDirs& dirs);

// Removes the running program's executable. A file that is gone already counts as removed:
// deleting the program folder takes it along.
bool deleteOwnExecutable(const std::string& executable);

}  // namespace zandrel::uninstall
