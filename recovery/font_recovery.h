#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/session_fonts.h"
#include "platform/user_dirs.h"

namespace zandrel::recovery {

// The install folder the setup recorded: a string as stored, an expandable string with its
// %NAME% references expanded. Empty when the value is missing or of another type.
std::string readInstallDirectory(const platform::RegistryStore& registry);

// The store folder of an install folder, joined with one '/'. An empty install folder gives
// the relative path "lianshiziti".
std::string storeFolderOf(const std::string& installDirectory);

// Every file below the folder, depth first: a subfolder's files come where the subfolder is
// listed. Symbolic links count as files, so a link cannot lead the walk in circles.
// Installations' staging folders are left out.
std::vector<std::string> listStoreFiles(const std::string& folder);

// Halves every run of '/' (rounding up) by four replace-all passes: "/" to "//", "///" to "//"
// twice, then "//" to "/".
std::string normaliseSeparators(std::string path);

// Removes and adds each file through the session font table, then makes the change visible
// once. Returns the number of files, whatever the table made of them.
size_t restoreFonts(const std::vector<std::string>& files, platform::SessionFontTable& table);

// "成功恢复：N 款字体"
std::string recoveryMessage(size_t count);

// The whole recovery of the user's font store; returns the message.
std::string recoverFontStore(const platform::UserDirs& dirs);

}  // namespace zandrel::recovery
