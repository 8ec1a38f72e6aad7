#include "app/shell/settings.h"

#include <cerrno>

// The ICU converter is the one Debian's SimpleIni library is built with; the files are UTF-8.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include "common/names.h"
#include "common/path_join.h"
#include "platform/desktop_entry.h"
#include "platform/folder_owner.h"

namespace zandrel::shell {
namespace {

// UTF-8, one value per key, one line per value. Section and key names compare without
// regard to case, as profile files do.
constexpr bool kUtf8 = true;
constexpr bool kMultiKey = false;
constexpr bool kMultiLine = false;

std::string cutToCharacters(const std::string& text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsCharacter && ++characters > limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

// A key line must stay one key line: no line break, no '=', nothing that starts a
// comment or a section.
bool fitsAsKey(const std::string& key) {
    return !key.empty() && key.find_first_of("=\r\n") == std::string::npos &&
           key.find_first_of(";#[") != 0;
}

// A line break would end the value and start a line of its own; what a read would give
// back stops there anyway.
std::string firstLine(const std::string& value) {
    return value.substr(0, value.find_first_of("\r\n"));
}

// The quoted path of the main program and AutoRun, as an Exec command line.
std::string startAtLoginCommand(const std::string& mainProgram) {
    const std::string quoted = platform::quoteExecArgument(mainProgram);
    const std::string path = quoted.front() == '"' ? quoted : '"' + quoted + '"';
    return path + " " + std::string(names::kAutoRunArgument);
}

}  // namespace

Settings::Settings(std::string programFolder, const platform::UserDirs& dirs)
    : file_(joinPath(programFolder, names::kSettingsFile)),
      mainProgram_(joinPath(programFolder, names::kMainProgram)),
      registry_(platform::RegistryRoots{dirs.configHome}) {}

std::string Settings::read(const std::string& key) const {
    CSimpleIniA ini(kUtf8, kMultiKey, kMultiLine);
    if (ini.LoadFile(file_.c_str()) < 0) {
        return {};
    }
    return cutToCharacters(ini.GetValue(kSettingsSection, key.c_str(), ""), kMaxValueCharacters);
}

void Settings::write(const std::string& key, const std::string& value) {
    if (!fitsAsKey(key)) {
        return;
    }
    CSimpleIniA ini(kUtf8, kMultiKey, kMultiLine);
    ini.SetSpaces(false);  // key=value, as the file has always been written
    // A missing file starts empty; an unreadable one is not overwritten.
    errno = 0;
    if (ini.LoadFile(file_.c_str()) < 0 && errno != ENOENT) {
        return;
    }
    ini.SetValue(kSettingsSection, key.c_str(), firstLine(value).c_str());
    ini.SaveFile(file_.c_str(), /*a_bAddSignature=*/false);
    platform::giveToFolderOwner(file_);
}

void Settings::handleXiepeizhi(const std::string& key, const std::string& value) {
    write(key, value);
    if (key == kShowIconKey) {
        if (onTrayIcon) {
            onTrayIcon(value == "1");
        }
    } else if (key == kCloseModeKey && value == "1") {
        // Hiding to the tray needs the icon from the next start on; it appears at the
        // next close request.
        write(kShowIconKey, "1");
    } else if (key == kStartAtLoginKey) {
        setStartAtLogin(value);
    }
}

void Settings::setStartAtLogin(const std::string& value) {
    const std::string key(names::kRunKey);
    const std::string name(names::kMainRunValue);
    std::error_code ignored;
    if (value == "1") {
        registry_.setValue(
            key, name, platform::RegistryValue::text(startAtLoginCommand(mainProgram_)), ignored);
    } else if (value == "0") {
        registry_.deleteValue(key, name, ignored);
    }
}

std::string Settings::handleGetpeizhi() const {
    return "rwlico=" + read(kShowIconKey) + "|guanbifs=" + read(kCloseModeKey) +
           "|kaijiqidon=" + read(kStartAtLoginKey);
}

}  // namespace zandrel::shell
