/*
 * Reads and writes the table of what is known about packages' fonts, one tab-separated line per
 * family. load unpacks the whole file into memory, checks each line's column count and groups the
 * families by package for find; lineOf makes a line with the same columns in the same order. The
 * two must change together, since columns are known by position only.
 */
#include "catalogue/sources/metadata_snapshot.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "common/text_pieces.h"

namespace zandrel::catalogue::sources {
namespace {

// The pieces between the separators; none for an empty text.
std::vector<std::string> split(std::string_view text, char separator) {
    if (text.empty()) {
        return {};
    }
    const std::vector<std::string_view> pieces = splitAt(text, std::string_view(&separator, 1));
    return {pieces.begin(), pieces.end()};
}

// The parts are not escaped, so a part that holds ';' would be read back as two.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += text.empty() ? "" : ";";
        text += part;
    }
    return text;
}

// Tabs and line ends inside a field would break the line.
std::string field(std::string_view text) {
    // Each such character becomes one space, so the column count that load checks stays right, but
    // the original text is not restored on reading.
    std::string clean(text);
    for (char& c : clean) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return clean;
}

}  // namespace

std::string MetadataSnapshot::lineOf(std::string_view package, std::string_view version,
                                     const Family& family) {
    // Keeps what follows the last ':' of the id; an id without one is kept whole, as npos + 1 is
    // 0.
    const std::string key = family.id.substr(family.id.rfind(':') + 1);
    std::string line = field(package) + "\t" + field(version) + "\t" + field(key);
    // These twelve values follow the three above and make 15 columns; their order is that of f[3]
    // to f[14] in load.
    for (const std::string& value :
         {family.chineseName, family.englishName, std::string(categoryName(family.category)),
          joined(family.languages), joined(family.scripts), joined(family.styles), family.licence,
          std::to_string(family.installedBytes), std::string(family.variable ? "1" : "0"),
          family.updated, joined(family.files), std::to_string(family.downloadBytes)}) {
        line += "\t" + field(value);
    }
    return line;
}

MetadataSnapshot MetadataSnapshot::load(const std::string& path) {
    MetadataSnapshot snapshot;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        // Only a missing file counts as an empty snapshot; one that exists but cannot be opened is
        // an error.
        if (errno == ENOENT) {
            return snapshot;
        }
        throw std::runtime_error(path + ": cannot be opened");
    }
    std::string text;
    char buffer[65536];
    int got = 0;
    // gzread gives 0 at the end and a negative number on failure, so got is tested after the loop.
    // zlib passes a file that is not compressed through as it is.
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    const bool failed = got < 0;
    // Closed before the throw, so that a damaged file does not leak the handle.
    gzclose(file);
    if (failed) {
        throw std::runtime_error(path + ": not a readable gzip file");
    }
    for (const std::string& line : split(text, '\n')) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> f = split(line, '\t');
        // The download size came later: lines without it are read as before.
        if (f.size() != 14 && f.size() != 15) {
            throw std::runtime_error(path + ": malformed line: " + line.substr(0, 80));
        }
        // Makes the package at its first line and finds it again at later ones, whose families are
        // added; the last line's version stands. A line with an empty key still leaves the package
        // known, with no families, so find tells it from an unknown one.
        SnapshotPackage& package = snapshot.packages_[f[0]];
        package.version = f[1];
        if (f[2].empty()) {
            continue;
        }
        Family family;
        family.id = f[2];  // the key; the source makes the full id
        family.chineseName = f[3];
        family.englishName = f[4];
        family.category = categoryFromName(f[5]);
        family.languages = split(f[6], ';');
        family.scripts = split(f[7], ';');
        family.styles = split(f[8], ';');
        family.licence = f[9];
        // Text that is no number gives 0 here, not an error.
        family.installedBytes = std::strtoull(f[10].c_str(), nullptr, 10);
        family.variable = f[11] == "1";
        family.updated = f[12];
        family.files = split(f[13], ';');
        // 0 stands for a size the line does not tell.
        family.downloadBytes = f.size() > 14 ? std::strtoull(f[14].c_str(), nullptr, 10) : 0;
        family.package = f[0];
        package.families.push_back(std::move(family));
    }
    return snapshot;
}

// Looks up without building a std::string, thanks to the map's std::less<>. The pointer leads into
// this snapshot and must not outlive it.
const SnapshotPackage* MetadataSnapshot::find(std::string_view package) const {
    const auto found = packages_.find(package);
    return found != packages_.end() ? &found->second : nullptr;
}

}  // namespace zandrel::catalogue::sources
