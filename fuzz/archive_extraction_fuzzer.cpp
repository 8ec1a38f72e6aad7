// Arbitrary bytes as a ZIP and as a RAR archive, extracted by the font pipeline and by
// lumcore's jieya: neither may crash, and nothing may be written outside the extraction
// folder, nor may a link be left anywhere. A ZIP archive that is read without libarchive
// must give what libarchive gives, file by file, or fail where libarchive fails.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>

#include <map>

#include "app/pipeline/archive_extraction.h"
#include "archive/libarchive_extraction.h"
#include "archive/zip_extraction.h"
#include "common/tree_delete.h"
#include "common/unique_fd.h"
#include "fontlib/zip_extract.h"

namespace {

// A scratch folder of the fuzzer's own, made once: work/ takes the archives, and the
// process works in it, so that relative names that escaped would land there.
const std::string& scratch() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/zandrel-fuzz-extract-XXXXXX";
        const std::string made = mkdtemp(pattern);
        std::filesystem::create_directory(made + "/work");
        std::filesystem::current_path(made);
        return made;
    }();
    return folder;
}

// Everything below the scratch folder must be the archive or lie below the extraction
// folder, and be a plain file or folder.
void checkConfined(const std::string& archive, const std::string& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch())) {
        const std::string path = entry.path().string();
        const bool inside = path == scratch() + "/work" || path == archive || path == folder ||
                            path.rfind(folder + "/", 0) == 0;
        if (!inside || entry.is_symlink()) {
            std::fprintf(stderr, "written outside or as a link: %s\n", path.c_str());
            std::abort();
        }
    }
}

void extractAs(const std::uint8_t* data, std::size_t size, const char* name, bool jieya) {
    const std::string archive = scratch() + "/work/" + name;
    const std::string folder = archive.substr(0, archive.rfind('.'));
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (jieya) {
        zandrel::fontlib::extractZip(archive, folder, [](int) {});
    } else {
        zandrel::pipeline::extractArchive(archive);
    }
    checkConfined(archive, folder);
    zandrel::deleteTree(folder);
    unlink(archive.c_str());
}

std::map<std::string, std::string> treeBelow(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string content;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), {});
        }
        tree[entry.path().string().substr(folder.size())] = entry.is_directory() ? "/" : content;
    }
    return tree;
}

void compareZipReadings(const std::uint8_t* data, std::size_t size) {
    const std::string archive = scratch() + "/work/d.zip";
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string direct = scratch() + "/work/direct";
    const std::string libarchive = scratch() + "/work/libarchive";
    std::filesystem::create_directory(direct);
    std::filesystem::create_directory(libarchive);
    using zandrel::archive::ZipReading;
    ZipReading reading = ZipReading::declined;
    bool libarchiveExtracted = false;
    {
        const zandrel::UniqueFd directRoot(open(direct.c_str(), O_RDONLY | O_DIRECTORY));
        const zandrel::UniqueFd libarchiveRoot(open(libarchive.c_str(), O_RDONLY | O_DIRECTORY));
        reading = zandrel::archive::extractZipDirectly(archive, directRoot.get(), {}, 2);
        libarchiveExtracted =
            reading != ZipReading::declined &&
            zandrel::archive::extractWithLibarchive(archive, static_cast<std::int64_t>(size),
                                                    libarchiveRoot.get(), {}, 2);
    }
    if ((reading == ZipReading::failed && libarchiveExtracted) ||
        (reading == ZipReading::extracted &&
         (!libarchiveExtracted || treeBelow(direct) != treeBelow(libarchive)))) {
        std::fprintf(stderr, "read without libarchive, not as libarchive reads it\n");
        std::abort();
    }
    zandrel::deleteTree(direct);
    zandrel::deleteTree(libarchive);
    unlink(archive.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    compareZipReadings(data, size);
    extractAs(data, size, "f.zip", false);
    extractAs(data, size, "f.rar", false);
    extractAs(data, size, "j.zip", true);
    return 0;
}
