#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/registry.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {

inline constexpr const char* kSettingsSection = "winfrom";
inline constexpr const char* kShowIconKey = "showico";
inline constexpr const char* kCloseModeKey = "guanbifs";
inline constexpr const char* kStartAtLoginKey = "kaijiqidon";
// Values are read into a buffer of 10240 characters that holds the closing zero too.
inline constexpr std::size_t kMaxValueCharacters = 10239;

// The user's settings in vizoze.ini in the program folder (section winfrom), and the start
// at login they switch. Read each time they are needed; nothing is cached.
class Settings {
public:
    Settings(std::string programFolder, const platform::UserDirs& dirs);

    // The key's value; empty when missing, cut at kMaxValueCharacters characters.
    std::string read(const std::string& key) const;
    // Other keys, sections and comments of the file stay. Failures are not reported: the
    // setting is simply not kept.
    void write(const std::string& key, const std::string& value);

    // Page command xiepeizhi: writes the value and applies it.
    void handleXiepeizhi(const std::string& key, const std::string& value);
    // Page command getpeizhi: what the file says, as the page's answer text
    // "rwlico=…|guanbifs=…|kaijiqidon=…".
    std::string handleGetpeizhi() const;

    // Shows (true) or removes (false) the tray icon; connected by the main window.
    std::function<void(bool shown)> onTrayIcon;

private:
    void setStartAtLogin(const std::string& value);

    std::string file_;
    std::string mainProgram_;
    platform::RegistryStore registry_;
};

}  // namespace zandrel::shell
