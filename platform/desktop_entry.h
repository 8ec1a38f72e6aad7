#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace zandrel::platform {

// A freedesktop.org desktop entry of type Application: what shortcuts, menu entries and
// autostart entries are on Linux.
struct DesktopEntry {
    std::string name;
    std::string exec;  // the command line, quoted as Exec wants it; a % stands for itself
    std::string icon;
    std::string comment;
    std::string workingDirectory;
    // Hidden=true; reading also sets it for an autostart entry switched off with
    // X-GNOME-Autostart-enabled=false. Either way the entry counts as absent.
    bool hidden = false;
    bool operator==(const DesktopEntry&) const = default;
};

// One argument quoted for an Exec command line (quotes only where the format needs them).
std::string quoteExecArgument(const std::string& argument);
// Arguments joined into an Exec command line.
std::string execCommandLine(const std::vector<std::string>& arguments);

// Writes the entry atomically, replacing any file there; creates missing parent folders.
void writeDesktopEntry(const std::string& path, const DesktopEntry& entry, std::error_code& ec);
// The same for an autostart entry: the user's switch in the file it replaces (Hidden,
// X-GNOME-Autostart-enabled) stays as the user left it.
void writeAutostartEntry(const std::string& path, const DesktopEntry& entry, std::error_code& ec);
// Reads the [Desktop Entry] group; nothing when the file is missing or has none.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path, std::error_code& ec);
// True when the file existed and is gone.
bool deleteDesktopEntry(const std::string& path, std::error_code& ec);

}  // namespace zandrel::platform
