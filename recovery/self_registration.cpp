#include "recovery/self_registration.h"

#include "common/names.h"
#include "common/path_join.h"
#include "platform/desktop_entry.h"
#include "platform/registry.h"
#include "platform/special_folders.h"

namespace zandrel::recovery {

std::string runCommandFor(const std::string& executable) {
    // Quoted even where the Exec format would not need it, as the value has always been.
    std::string quoted = platform::quoteExecArgument(executable);
    if (quoted.front() != '"') {
        quoted = '"' + quoted + '"';
    }
    return quoted + ' ' + std::string(names::kAutoRunArgument);
}

void registerForNextLogin(const platform::UserDirs& dirs, const std::string& executable,
                          std::error_code& ec) {
    platform::RegistryStore({dirs.configHome})
        .setValue(std::string(names::kRunKey), std::string(names::kRecoveryRunValue),
                  platform::RegistryValue::text(runCommandFor(executable)), ec);

    // Both entries mark the start as one at login, so that the two coalesce.
    platform::DesktopEntry shortcut;
    shortcut.name = names::kRecoveryShortcut;
    shortcut.exec = platform::execCommandLine({executable, std::string(names::kAutoRunArgument)});
    const std::string folder = platform::SpecialFolders::forUser(dirs).startup;
    std::error_code shortcutError;
    platform::writeAutostartEntry(
        joinPath(folder, std::string(names::kRecoveryShortcut) + ".desktop"), shortcut,
        shortcutError);
    if (!ec) {
        ec = shortcutError;
    }
}

}  // namespace zandrel::recovery
