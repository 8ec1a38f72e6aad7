/*
 * Stores the last Debian listing in a text file and reads it back only while apt's state is
 * unchanged. aptStateKey describes that state as text: apt's configured paths, plus size, time and
 * inode of the files behind them. The writer puts the key in front of the records, and the reader
 * compares it with a newly made one. An unusable file, a differing key or an empty key gives no
 * index, and the caller then lists afresh.
 */
#include "catalogue/sources/debian/index_cache.h"

#include <sys/stat.h>

#include <charconv>
#include <string_view>

#include "common/files.h"
#include "common/folder_walk.h"
#include "common/text_pieces.h"
#include "platform/process.h"

namespace zandrel::catalogue::sources {
namespace {

// Must change whenever the layout below does: the reader refuses a file that begins otherwise,
// which is how old layouts are discarded.
constexpr std::string_view kHeader = "zandrel-debian-index 1\n";

// "PATH SIZE MTIME\n" for a file or every file below a folder; "PATH -\n" when missing.
void describe(const std::string& path, std::string& key) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // A missing path is noted too, so that the key changes when the file appears later.
        key += path + " -\n";
        return;
    }
    // Nanoseconds and inode tell apart a file replaced by one of equal size within the same
    // second.
    const auto add = [&key](const std::string& file, const struct stat& of) {
        key += file + " " + std::to_string(of.st_size) + " " + std::to_string(of.st_mtim.tv_sec) +
               "." + std::to_string(of.st_mtim.tv_nsec) + " " + std::to_string(of.st_ino) + "\n";
    };
    if (!S_ISDIR(info.st_mode)) {
        add(path, info);
        return;
    }
    for (const std::string& file : filesBelow(path)) {
        struct stat fileInfo {};
        if (stat(file.c_str(), &fileInfo) == 0) {
            add(file, fileInfo);
        }
    }
}

// The value of NAME='VALUE' lines as apt-config shell prints them.
std::string shellValue(std::string_view line) {
    // A line without '=' gives an empty path, which aptStateKey skips.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    return std::string(trimmed(line.substr(equals + 1), "'"));
}

// Tab and newline separate the stored fields and lines, so a value holding either would be read
// back as something else.
bool plainField(std::string_view field) {
    return field.find_first_of("\t\n") == std::string_view::npos;
}

// The whole text must be a number in range: "12x" fails because parsing stops before its end, and
// a value too large for Number fails as well.
template <typename Number>
bool numberOf(std::string_view text, Number& value) {
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failed == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string aptStateKey(const std::string& aptConfig, const std::string& ownListsFolder,
                        const std::string& snapshotFile, std::stop_token stop) {
    std::error_code ec;
    const platform::ProgramRun run = platform::runToEnd(
        {aptConfig, "shell", "A", "Dir::State::Lists/d", "B", "Dir::State::status/f", "C",
         "Dir::Etc::sourcelist/f", "D", "Dir::Etc::sourceparts/d", "E", "Dir::Etc::main/f", "F",
         "Dir::Etc::parts/d", "G", "Dir::Etc::preferences/f", "H", "Dir::Etc::preferencesparts/d"},
        {}, {}, stop, ec);
    if (ec || run.exitStatus != 0 || run.output.empty()) {
        return {};
    }
    // apt-config's output is part of the key itself, so a setting that points elsewhere changes
    // the key even if the files look alike.
    std::string key = run.output;
    for (const std::string_view line : splitAt(run.output, "\n")) {
        const std::string path = shellValue(line);
        if (!path.empty()) {
            describe(path, key);
        }
    }
    describe(ownListsFolder, key);
    describe(snapshotFile, key);
    return key;
}

// Strict on purpose of the caller's fallback: any deviation yields no index rather than a partial
// one.
std::optional<CachedIndex> readCachedIndex(const std::string& path, const std::string& key) {
    std::error_code ec;
    const std::optional<std::string> content = files::readWholeFile(path, ec);
    if (!content || key.empty()) {
        return std::nullopt;
    }
    std::string_view rest = *content;
    // A line counts only with its newline, so one cut off at the end of the file is not taken. The
    // views point into content, which must outlive them.
    const auto takeLine = [&rest](std::string_view& line) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return true;
    };
    std::string_view line;
    std::size_t keyBytes = 0;
    if (!rest.starts_with(kHeader)) {
        return std::nullopt;
    }
    rest.remove_prefix(kHeader.size());
    // The key spans many lines, so it is taken by its byte count: after "key 120" the next 120
    // bytes are the key. The size is tested first, so a short file is refused.
    if (!takeLine(line) || !line.starts_with("key ") || !numberOf(line.substr(4), keyBytes) ||
        rest.size() < keyBytes || rest.substr(0, keyBytes) != key) {
        return std::nullopt;
    }
    rest.remove_prefix(keyBytes);
    CachedIndex index;
    if (!takeLine(line) || !line.starts_with("oldest ") ||
        !numberOf(line.substr(7), index.oldestList) || !takeLine(line) ||
        !line.starts_with("options")) {
        return std::nullopt;
    }
    // Each option is written with a tab before it, so the first piece after "options" is empty and
    // is skipped; with no options nothing is added.
    for (const std::string_view option : splitAt(line.substr(7), "\t")) {
        if (!option.empty()) {
            index.aptOptions.emplace_back(option);
        }
    }
    while (takeLine(line)) {
        std::size_t count = 0;
        // No record can be mistaken for this line: a record's name is followed by a tab, and names
        // contain no space. The count and the empty rest show that the file is whole.
        if (line.starts_with("end ") && numberOf(line.substr(4), count)) {
            if (count != index.records.size() || !rest.empty()) {
                return std::nullopt;
            }
            return index;
        }
        const std::vector<std::string_view> fields = splitAt(line, "\t");
        AptRecord record;
        // Five texts and two numbers. Name and version are checked again since they become apt
        // arguments and file names.
        if (fields.size() != 7 || !isPackageName(fields[0]) || !isPackageVersion(fields[1]) ||
            !numberOf(fields[5], record.size) || !numberOf(fields[6], record.installedBytes)) {
            return std::nullopt;
        }
        record.package = fields[0];
        record.version = fields[1];
        record.section = fields[2];
        record.summary = fields[3];
        record.sha256 = fields[4];
        index.records.push_back(std::move(record));
    }
    return std::nullopt;
}

// Returns false without touching the file when the key is empty or a field cannot be represented.
// The order of the parts must match the reader's.
bool writeCachedIndex(const std::string& path, const std::string& key, const CachedIndex& index) {
    if (key.empty()) {
        return false;
    }
    std::string content(kHeader);
    content += "key " + std::to_string(key.size()) + "\n" + key;
    content += "oldest " + std::to_string(index.oldestList) + "\noptions";
    for (const std::string& option : index.aptOptions) {
        if (!plainField(option)) {
            return false;
        }
        content += "\t" + option;
    }
    content += "\n";
    for (const AptRecord& record : index.records) {
        for (const std::string* field :
             {&record.package, &record.version, &record.section, &record.summary, &record.sha256}) {
            if (!plainField(*field)) {
                return false;
            }
            content += *field + "\t";
        }
        content +=
            std::to_string(record.size) + "\t" + std::to_string(record.installedBytes) + "\n";
    }
    content += "end " + std::to_string(index.records.size()) + "\n";
    std::error_code ec;
    // Need not survive a crash: a lost or shortened file lacks its end line and only costs a new
    // listing.
    return files::writeFileAtomically(path, content, 0600, ec,
                                      {.temporaryFolder = {}, .durable = false});
}

}  // namespace zandrel::catalogue::sources
