// Arbitrary bytes as the settings file vizoze.ini: reading must not crash and never gives
// more than the value buffer holds; a value written is read back unless the file could
// not be loaded.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/settings.h"
#include "common/names.h"

namespace {

size_t characters(const std::string& text) {
    size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zandrel-fuzz-settings-XXXXXX";
        return std::string(mkdtemp(pattern)) + "/";
    }();
    const std::string file = folder + std::string(zandrel::names::kSettingsFile);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    zandrel::platform::UserDirs dirs;
    dirs.home = folder;
    dirs.configHome = folder + "config";
    zandrel::shell::Settings settings(folder, dirs);
    for (const char* key : {zandrel::shell::kShowIconKey, zandrel::shell::kCloseModeKey,
                            zandrel::shell::kStartAtLoginKey, "", "=", "[winfrom]"}) {
        if (characters(settings.read(key)) > zandrel::shell::kMaxValueCharacters) {
            abort();
        }
    }
    const std::string before = settings.read("fuzzkey");
    settings.write("fuzzkey", "值 1");
    const std::string after = settings.read("fuzzkey");
    if (after != "值 1" && after != before) {
        abort();
    }
    return 0;
}
