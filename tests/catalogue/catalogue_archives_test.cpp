#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "common/text_pieces.h"
#include "tests/support/temp_xdg.h"

using namespace zandrel;

namespace {

struct ListedFont {
    std::string id;
    std::string section;
    std::string package;
    std::vector<std::string> files;
    std::string kind;
};

std::vector<ListedFont> fontList() {
    std::vector<ListedFont> fonts;
    std::ifstream in(ZANDREL_FONT_LIST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> f = splitAt(line, "\t");
        const std::vector<std::string_view> files = splitAt(f.at(5), ";");
        fonts.push_back({std::string(f.at(0)),
                         std::string(f.at(1)),
                         std::string(f.at(4)),
                         {files.begin(), files.end()},
                         std::string(f.at(7))});
    }
    return fonts;
}

// Every entry of an archive, read back with libarchive as the program's extraction does.
std::map<std::string, std::string> entriesOf(const std::string& path) {
    std::map<std::string, std::string> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_format_rar(reader);
    EXPECT_EQ(archive_read_open_filename(reader, path.c_str(), 65536), ARCHIVE_OK) << path;
    archive_entry* entry = nullptr;
    // The end of the archive and a read error both stop the loop; entries lost to an error show up
    // in the caller's count.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        // The size in the entry's header sets the buffer, and the read must fill it completely.
        std::string data(static_cast<size_t>(archive_entry_size(entry)), '\0');
        EXPECT_EQ(archive_read_data(reader, data.data(), data.size()),
                  static_cast<la_ssize_t>(data.size()));
        // A second entry of the same name would replace the first and count once.
        entries[archive_entry_pathname(entry)] = data;
    }
    archive_read_free(reader);
    return entries;
}

TEST(CatalogueArchives, CarryEachListedFontWithItsLicence) {
    const std::vector<ListedFont> fonts = fontList();
    ASSERT_FALSE(fonts.empty());
    std::map<std::string, int> perSection;
    std::map<std::string, int> perKind;
    for (const ListedFont& font : fonts) {
        ++perSection[font.section];
        ++perKind[font.kind];
        const std::string archive = test::binPath("catalogue/xiazai/" + font.id + "." + font.kind);
        const std::map<std::string, std::string> entries = entriesOf(archive);
        EXPECT_EQ(entries.size(), font.files.size() + 1) << archive;
        for (const std::string& file : font.files) {
            const std::string name = std::filesystem::path(file).filename();
            ASSERT_TRUE(entries.count(name)) << archive << " lacks " << name;
            EXPECT_TRUE(entries.at(name) == test::readFile(file)) << archive << ": " << name;
        }
        ASSERT_TRUE(entries.count("copyright.txt")) << archive;
        EXPECT_EQ(entries.at("copyright.txt"),
                  test::readFile("/usr/share/doc/" + font.package + "/copyright"));
    }
    EXPECT_GE(perSection["zh"], 1);
    EXPECT_GE(perSection["en"], 1);
    EXPECT_GE(perSection["ico"], 1);
    EXPECT_GE(perKind["rar"], 1);
}

}  // namespace
