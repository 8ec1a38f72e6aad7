#include "platform/elevated_start.h"

#include <cstdlib>
#include <vector>

#include "platform/process.h"

namespace zandrel::platform {

bool startElevated(const std::string& program, std::error_code& ec) {
    const char* elevator = std::getenv("ZANDREL_ELEVATOR");
    std::vector<std::string> command = {
        elevator != nullptr && elevator[0] != '\0' ? elevator : "/usr/bin/pkexec", "/usr/bin/env"};
    // pkexec clears the environment; the display and session variables are handed on.
    for (const char* name :
         {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
          "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LANG"}) {
        if (const char* value = std::getenv(name)) {
            command.push_back(std::string(name) + "=" + value);
        }
    }
    command.push_back(program);
    return startDetached(command, ec) > 0;
}

}  // namespace zandrel::platform
