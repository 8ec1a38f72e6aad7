#include "archive/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/entry_name.h"
#include "common/files.h"
#include "common/tree_delete.h"
#include "common/utf8_locale.h"

namespace zandrel::archive {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

using ArchivePtr = std::unique_ptr<::archive, decltype(&archive_read_free)>;

// The parts of an entry's name below the destination ("." and empty parts dropped); none
// for a name that is missing, empty, absolute or has a ".." part.
std::optional<std::vector<std::string>> partsInside(const char* stored) {
    if (stored == nullptr) {
        return std::nullopt;
    }
    const std::string name = entryNameOnDisk(stored);
    if (name.empty() || name[0] == '/') {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    std::string_view rest = name;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
    }
    return parts;
}

// Opens (creating where missing) the folders of the given parts below a folder, never
// through a symbolic link.
UniqueFd openFolders(int base, const std::vector<std::string>& parts, size_t count) {
    UniqueFd folder(dup(base));
    for (size_t i = 0; i < count && folder.valid(); ++i) {
        mkdirat(folder.get(), parts[i].c_str(), 0755);
        folder = UniqueFd(openat(folder.get(), parts[i].c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

class Extraction {
public:
    Extraction(std::int64_t archiveSize, const ExtractionOptions& options)
        : reader_(archive_read_new(), archive_read_free),
          archiveSize_(archiveSize),
          options_(options) {}

    bool into(const std::string& archivePath, int root) {
        if (!reader_) {
            return false;
        }
        if (options_.format == Format::zip) {
            archive_read_support_format_zip(reader_.get());
        } else {
            archive_read_support_format_rar(reader_.get());
            archive_read_support_format_rar5(reader_.get());
        }
        if (archive_read_open_filename(reader_.get(), archivePath.c_str(), kBlockSize) !=
            ARCHIVE_OK) {
            return false;
        }
        for (;;) {
            if (options_.stop.stop_requested()) {
                return false;
            }
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader_.get(), &entry);
            if (status == ARCHIVE_EOF) {
                return true;
            }
            // A malformed archive can fail every later call the same way: stop at the first.
            if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || !extractEntry(entry, root)) {
                return false;
            }
            report();
        }
    }

private:
    // Writes one entry. False ends the extraction as failed.
    bool extractEntry(archive_entry* entry, int root) {
        const auto parts = partsInside(archive_entry_pathname(entry));
        if (!parts) {
            return options_.escapingEntries == EscapingEntryRule::skip;
        }
        const auto type = archive_entry_filetype(entry);
        if (parts->empty() || archive_entry_hardlink(entry) != nullptr ||
            (type != AE_IFREG && type != AE_IFDIR)) {
            return true;  // left out (no part of a font package); the reader skips its data
        }
        if (type == AE_IFDIR) {
            return openFolders(root, *parts, parts->size()).valid();
        }
        const UniqueFd folder = openFolders(root, *parts, parts->size() - 1);
        return folder.valid() && writeFile(folder.get(), parts->back());
    }

    bool writeFile(int folder, const std::string& name) {
        const UniqueFd file(openat(folder, name.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            return false;
        }
        std::vector<char> block(kBlockSize);
        for (;;) {
            const la_ssize_t got = archive_read_data(reader_.get(), block.data(), block.size());
            if (got == 0) {
                return true;
            }
            // Encrypted entries are not always flagged; they fail here.
            if (got < 0 || !files::writeAll(file.get(), block.data(), static_cast<size_t>(got))) {
                unlinkat(folder, name.c_str(), 0);
                return false;
            }
            report();
        }
    }

    void report() {
        if (!options_.progress || archiveSize_ <= 0) {
            return;
        }
        const std::int64_t read = archive_filter_bytes(reader_.get(), -1);
        const int percent =
            static_cast<int>(std::min<std::int64_t>(read * 100 / archiveSize_, 100));
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            options_.progress(percent);
        }
    }

    ArchivePtr reader_;
    std::int64_t archiveSize_;
    const ExtractionOptions& options_;
    int lastPercent_ = 0;
};

}  // namespace

bool extractInto(const std::string& archivePath, const std::string& destination,
                 const ExtractionOptions& options) {
    // Anything but a regular file (a FIFO could block the reader for ever) is no archive.
    struct stat archiveInfo {};
    if (destination.empty() || stat(archivePath.c_str(), &archiveInfo) != 0 ||
        !S_ISREG(archiveInfo.st_mode)) {
        return false;
    }
    const bool created = mkdir(destination.c_str(), 0755) == 0;
    bool extracted = false;
    {
        const UniqueFd root(
            open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const Utf8ThreadLocale utf8;
        extracted =
            root.valid() && Extraction(archiveInfo.st_size, options).into(archivePath, root.get());
    }
    if (!extracted) {
        // Nothing half-extracted stays; a folder that was there before is not ours to take.
        if (created) {
            deleteTree(destination);
        }
        return false;
    }
    if (options.progress) {
        options.progress(100);
    }
    return true;
}

}  // namespace zandrel::archive
