#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zandrel::catalogue {

// One font of the catalogue as the packer writes it into the manifest (one line, fields
// separated by tabs) and the server reads it back.
struct FontRecord {
    std::string id;       // [a-z0-9-], names the archive and the preview
    std::string section;  // "zh", "en" or "ico"
    std::string name;     // shown name
    std::string latinName;
    std::string licence;
    std::string description;
    std::string archive;  // file name below xiazai/
    std::uint64_t archiveBytes = 0;
    std::string preview;                 // file name below yulan/
    std::string format;                  // "TTF", "OTF" or "TTC"
    std::vector<std::string> fontFiles;  // the font files' names in the archive
    unsigned characters = 0;             // characters the previewed face maps (icons for "ico")
    std::string package;                 // the Debian package it comes from
    std::string sample;                  // large preview line
    std::string sampleText;              // smaller preview line

    // The font files' names joined by ';'.
    std::string fontFileList() const;
    std::string toLine() const;
    // Nothing when the line is malformed; names and ids are checked, since they become
    // file names and CSS identifiers.
    static std::optional<FontRecord> fromLine(std::string_view line);
};

// True for a non-empty name made of ASCII letters, digits, '.', '_' and '-' that does not
// start with '.'.
bool isPlainFileName(std::string_view name);

}  // namespace zandrel::catalogue
