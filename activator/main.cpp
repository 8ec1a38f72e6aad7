// lumload: activates the fonts named in one activation list, then ends. No window, no
// output; the caller never looks at the exit status.

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "activator/list_file.h"
#include "common/font_store.h"
#include "common/inside_path.h"
#include "common/program_folder.h"
#include "common/stand_in_channel.h"
#include "platform/process.h"
#include "platform/session_fonts.h"
#include "platform/user_dirs.h"

using namespace zandrel;

int main(int argc, char** argv) {
    const std::string name = activator::listFileName(activator::commandLineOf(argc, argv));
    if (!isBareFileName(name)) {
        return 0;
    }
    const std::string listPath = FontStore{programFolder()}.workPath(name);
    const std::vector<std::string> fonts = activator::splitList(activator::readListText(listPath));
    // Left in place under a debugger so the same run can be repeated.
    if (!platform::isDebuggerPresent()) {
        unlink(listPath.c_str());
    }
    if (fonts.empty()) {
        return 0;
    }
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    platform::SessionFontTable table({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
    std::error_code ec;
    // Started by an installation whose fonts are still on their way into the store: they are
    // read where they are, and linked to the store once it says they are there.
    const char* channel = std::getenv(std::string(kStandInChannelVariable).c_str());
    std::optional<StandInReader> reader;
    char* end = nullptr;
    const long channelFd = channel != nullptr ? std::strtol(channel, &end, 10) : -1;
    if (channel != nullptr && *channel != '\0' && *end == '\0' && channelFd > 2 &&
        channelFd < 1024) {
        reader.emplace(static_cast<int>(channelFd));
    }
    std::optional<platform::StandIns> standIns;
    if (reader) {
        standIns = platform::StandIns{reader->standIns(fonts.size()),
                                      [&] { return reader->inPlace(fonts.size()); }};
    }
    table.addAll(fonts, ec, standIns ? &*standIns : nullptr);
    // One visibility step for the whole list: programs started after us see every font.
    table.makeVisible(ec);
    return 0;
}
