#pragma once

#include <string_view>

// Names the programs share: folders in the program folder, records in the registry store,
// shortcuts, and the single-instance lock.
namespace zandrel::names {

// Program folder entries.
inline constexpr std::string_view kWorkFolder = "donwtmp";
inline constexpr std::string_view kStoreFolder = "lianshiziti";
// An installation's hidden folder in the store folder: its fonts are extracted there and
// renamed into the store once they are whole on disk.
inline constexpr std::string_view kStagingPrefix = ".zandrel-staging-";
inline constexpr std::string_view kCookieFolder = "ckres";
// The folder of the program folder whose libraries the catalogue view's web process loads.
inline constexpr std::string_view kWebProcessFolder = "webprocess";
inline constexpr std::string_view kSettingsFile = "vizoze.ini";
inline constexpr std::string_view kMainProgram = "lumvane";
inline constexpr std::string_view kHelperLibrary = "lumcore.so";
inline constexpr std::string_view kActivator = "lumload";
inline constexpr std::string_view kRecoveryProgram = "lumguard";
inline constexpr std::string_view kUninstaller = "uninstall";

// The bundled catalogue site's own data (its accounts and favourites), under $XDG_DATA_HOME,
// and its cache of fetched packages, under $XDG_CACHE_HOME.
inline constexpr std::string_view kLocalCatalogueData = "zandrel-catalogue";
inline constexpr std::string_view kLocalCatalogueCache = "zandrel-catalogue";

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

// The built-in catalogue address: the bundled catalogue site, which each program that
// shows it starts for itself on a port of the kernel's choosing (this one only names it).
inline constexpr std::string_view kDefaultCatalogueAddress = "http://127.0.0.1:47800/";
// The bundled site answers only requests that carry its key in this cookie; the key is
// handed to the server in this environment variable.
inline constexpr std::string_view kCatalogueKeyCookie = "zdyaoshi";
inline constexpr std::string_view kCatalogueKeyVariable = "ZANDREL_CATALOGUE_KEY";
// The bundled site's program in the program folder, and its switch that opens the site
// in the user's web browser.
inline constexpr std::string_view kCatalogueServer = "zandrel-catalogue";
inline constexpr std::string_view kBrowseSwitch = "--browse";

// The program's icon: a file of the program folder, installed under the user's icon theme
// by this name (without extension), which the desktop entries give as their Icon.
inline constexpr std::string_view kIconFile = "zandrel.png";
inline constexpr std::string_view kIconName = "zandrel";
// Where the icon goes below $XDG_DATA_HOME: the hicolor fallback theme's application icons.
inline constexpr std::string_view kIconFolder = "icons/hicolor/256x256/apps";

// What extraction answers instead of a folder when it failed: lumcore.so's jieya and the
// main program's installation alike.
inline constexpr std::string_view kExtractionFailed = "解压失败";

// Where the pictures embedded in the window programs live among their GResources.
inline constexpr std::string_view kPictureRoot = "/org/zandrel/pictures/";

// The script function through which catalogue pages call the program, and the mark
// ("ly=") with which the program's own links ask the site for pages that use it.
inline constexpr std::string_view kPageFunction = "verarazod";

// Held by the main program and the recovery program: whichever starts second ends.
inline constexpr std::string_view kSingleInstanceName = "禁止重复运行程序";
// Held by the recovery program for its whole run, and by no other: it tells a login start
// of the main program that the recovery runs, and makes two recoveries of one login one.
inline constexpr std::string_view kRecoveryRunningName = "禁止重复运行程序.lumguard";
// Left in the runtime folder (which lives as long as the session font table does) once
// the store has been restored there.
inline constexpr std::string_view kRestoredMarker = "zandrel-restored";

}  // namespace zandrel::names
