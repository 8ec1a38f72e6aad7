// The five exports of lumcore.so: each binds the run-time support library, runs its task
// on copies of its arguments and keeps the result in its own slot there.

#include "fontlib/lumcore.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "archive/extraction_folder.h"
#include "common/names.h"
#include "common/text_join.h"
#include "fontlib/face_name.h"
#include "fontlib/font_files.h"
#include "fontlib/font_lookup.h"
#include "fontlib/runtime_binding.h"
#include "fontlib/window_module.h"
#include "fontlib/zip_extract.h"
#include "platform/session_fonts.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

namespace {

using namespace zandrel;
using namespace zandrel::fontlib;

constexpr std::string_view kInstallationFailed = "安装失败";
constexpr std::string_view kProgressTitleStart = "正在安装:";
constexpr std::string_view kProgressTitleEnd = ",请稍候...";
constexpr char kInstallCaption[] = "Zandrel";
constexpr char kZipExtension[] = ".zip";

std::string argument(const char* text) {
    return text != nullptr ? text : std::string();
}

// Runs the task and keeps its result, or the failure text when it could not finish.
template <typename Task>
const char* runExport(Slot slot, std::string_view failure, Task&& task) {
    const LumcoreRuntime& runtime = boundRuntime();
    try {
        const std::string result = task(runtime);
        return runtime.keep(slot, result.data(), result.size());
    } catch (...) {  // out of memory: no exception may cross into the caller
        return runtime.keep(slot, failure.data(), failure.size());
    }
}

std::string faceName(const std::string& path) {
    if (const auto source = FileSource::open(path)) {
        return faceNameOf(*source);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        return {};  // there, but not a file we can read
    }
    const auto folders = platform::SpecialFolders::forUser(platform::UserDirs::fromEnvironment());
    return faceNameOfFile(findInFontsFolder(path, folders.systemFonts));
}

std::string extract(const LumcoreRuntime& runtime, const std::string& archive,
                    const std::string& displayName) {
    const std::string shownName =
        argument(runtime.keep(kDisplayNameSlot, displayName.data(), displayName.size()));
    // Every ".zip" of the name goes, in any letter case: Font.ZIP and pack.zip.zip give
    // Font and pack.
    const std::string destination =
        archive::extractionFolder(archive, kZipExtension, archive::LetterCase::ignoringAscii);
    if (destination.empty()) {
        return std::string(names::kExtractionFailed);
    }
    windows::Progress window(std::string(kProgressTitleStart) + shownName +
                             std::string(kProgressTitleEnd));
    const bool extracted =
        extractZip(archive, destination, [&window](int percent) { window.setPercent(percent); });
    return extracted ? destination : std::string(names::kExtractionFailed);
}

std::string install(const std::string& path) {
    windows::showMessage(kInstallCaption, path);
    const auto dirs = platform::UserDirs::fromEnvironment();
    platform::SessionFontTable table({dirs.runtimeDir, dirs.configHome, dirs.cacheHome});
    std::error_code ec;
    const int faces = path.empty() ? 0 : table.add(path, ec);
    std::error_code visibilityEc;
    table.makeVisible(visibilityEc);
    return faces > 0 ? path + std::to_string(faces) : std::string(kInstallationFailed) + path;
}

}  // namespace

extern "C" {

const char* kxgetzitiname(const char* fontPath) {
    return runExport(kFaceNameSlot, {},
                     [&](const LumcoreRuntime&) { return faceName(argument(fontPath)); });
}

const char* meijuziti(const char* folder) {
    return runExport(kFontFilesSlot, {}, [&](const LumcoreRuntime&) {
        return joinWith(listFontFiles(argument(folder), windows::handlePendingEvents),
                        names::kListSeparator);
    });
}

const char* jieya(const char* zipPath, const char* displayName) {
    return runExport(kExtractionSlot, names::kExtractionFailed, [&](const LumcoreRuntime& runtime) {
        return extract(runtime, argument(zipPath), argument(displayName));
    });
}

const char* shuchu(const char* text) {
    return runExport(kCopySlot, {}, [&](const LumcoreRuntime&) { return argument(text); });
}

const char* zitianzhuang(const char* fontPath) {
    return runExport(kInstallationSlot, kInstallationFailed,
                     [&](const LumcoreRuntime&) { return install(argument(fontPath)); });
}

}  // extern "C"
