#pragma once

#include <string_view>

// Names the programs share: folders in the program folder, records in the registry store,
// shortcuts, and the single-instance lock.
namespace zandrel::names {

// Program folder entries.
inline constexpr std::string_view kWorkFolder = "donwtmp";
inline constexpr std::string_view kStoreFolder = "lianshiziti";
inline constexpr std::string_view kCookieFolder = "ckres";
inline constexpr std::string_view kSettingsFile = "vizoze.ini";
inline constexpr std::string_view kMainProgram = "lumvane";
inline constexpr std::string_view kHelperLibrary = "lumcore.so";
inline constexpr std::string_view kActivator = "lumload";
inline constexpr std::string_view kRecoveryProgram = "lumguard";
inline constexpr std::string_view kUninstaller = "uninstall";

// The bundled catalogue site's own data (its accounts and favourites), under $XDG_DATA_HOME.
inline constexpr std::string_view kLocalCatalogueData = "zandrel-catalogue";

// Activation list hand-over.
inline constexpr std::string_view kListExtension = ".kxlis";
inline constexpr std::string_view kListSeparator = "||";
inline constexpr std::string_view kListMarker = "vizozedr:";
inline constexpr std::string_view kListSwitch = "-vizozedr:";

// Registry store keys and values (keys compare without regard to case).
inline constexpr std::string_view kInstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vizoze";
inline constexpr std::string_view kInstallDirValue = "lujing";
inline constexpr std::string_view kReferralKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\vizozetui";
inline constexpr std::string_view kReferralValue = "tjuid";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kMainRunValue = "Zandrel";
inline constexpr std::string_view kRecoveryRunValue = "kxlumguard";
inline constexpr std::string_view kAutoRunArgument = "AutoRun";

// Shortcuts (desktop entries, without the ".desktop" extension).
inline constexpr std::string_view kMenuGroup = "Morvena";
inline constexpr std::string_view kMainShortcut = "Zandrel";
inline constexpr std::string_view kSiteShortcut = "Zandrel官网";
inline constexpr std::string_view kUninstallShortcut = "卸载_Tessaly";
inline constexpr std::string_view kRecoveryShortcut = "Zandrel已装字体恢复程序";

// The catalogue site the setup's web-site entry opens when none is given.
inline constexpr std::string_view kDefaultCatalogueAddress = "http://127.0.0.1:47800/";

// Held by the main program and the recovery program: whichever starts second ends.
inline constexpr std::string_view kSingleInstanceName = "禁止重复运行程序";

}  // namespace zandrel::names
