#include "app/pipeline/archive_extraction.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "app/pipeline/utf8_text.h"
#include "common/entry_name.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"

namespace zandrel::pipeline {
namespace {

constexpr size_t kBlockSize = 64 * 1024;

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The parts of an entry's name below the extraction folder; none for a name that is
// missing, absolute or has a ".." part.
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
    if (parts.empty()) {
        return std::nullopt;
    }
    return parts;
}

// Opens (creating where missing) the folders of the given parts below a folder, never
// through a symbolic link.
Descriptor openFolders(int base, const std::vector<std::string>& parts, size_t count) {
    Descriptor folder(dup(base));
    for (size_t i = 0; i < count && folder.valid(); ++i) {
        mkdirat(folder.get(), parts[i].c_str(), 0755);
        folder = Descriptor(openat(folder.get(), parts[i].c_str(),
                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool writeFile(archive* reader, int folder, const std::string& name) {
    Descriptor file(
        openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) {
        return false;
    }
    std::vector<char> block(kBlockSize);
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, block.data(), block.size());
        if (got == 0) {
            return true;
        }
        // Encrypted entries are not always flagged; they fail here.
        if (got < 0 || !writeAll(file.get(), block.data(), static_cast<size_t>(got))) {
            unlinkat(folder, name.c_str(), 0);
            return false;
        }
    }
}

// Writes one entry. False ends the extraction as failed.
bool extractEntry(archive* reader, archive_entry* entry, int root) {
    const auto parts = partsInside(archive_entry_pathname(entry));
    const auto type = archive_entry_filetype(entry);
    if (!parts || archive_entry_hardlink(entry) != nullptr ||
        (type != AE_IFREG && type != AE_IFDIR)) {
        return true;  // left out; the reader skips its data
    }
    if (type == AE_IFDIR) {
        return openFolders(root, *parts, parts->size()).valid();
    }
    const Descriptor folder = openFolders(root, *parts, parts->size() - 1);
    return folder.valid() && writeFile(reader, folder.get(), parts->back());
}

bool extractInto(const std::string& archivePath, bool zip, int root,
                 const std::atomic<bool>& stop) {
    const ArchivePtr reader(archive_read_new(), archive_read_free);
    if (!reader) {
        return false;
    }
    if (zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_format_rar(reader.get());
        archive_read_support_format_rar5(reader.get());
    }
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), kBlockSize) != ARCHIVE_OK) {
        return false;
    }
    for (;;) {
        if (stop) {
            return false;
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return true;
        }
        // A malformed archive can fail every later call the same way: stop at the first.
        if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) ||
            !extractEntry(reader.get(), entry, root)) {
            return false;
        }
    }
}

}  // namespace

std::string archiveExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find(' ', dot) != std::string::npos) {
        return {};
    }
    return fileName.substr(dot);
}

std::string extractionFolderOf(const std::string& archivePath) {
    const std::string folder = folderOf(archivePath);
    const std::string fileName = archivePath.substr(folder.size());
    const std::string extension = archiveExtension(fileName);
    if (extension.empty()) {
        return {};
    }
    std::string base = fileName.substr(0, fileName.size() - extension.size());
    for (size_t at = base.find(extension); at != std::string::npos; at = base.find(extension)) {
        base.erase(at, extension.size());
    }
    if (base.empty() || base == "." || base == "..") {
        return {};
    }
    return folder + base;
}

ArchiveFormat archiveFormatOf(const std::string& archivePath) {
    const std::string extension =
        archiveExtension(archivePath.substr(folderOf(archivePath).size()));
    return extension == ".zip" || extension == ".ZIP" ? ArchiveFormat::Zip : ArchiveFormat::Rar;
}

bool mayStartArchive(ArchiveFormat format, std::string_view head) {
    if (head.size() < kArchiveHeadSize) {
        return false;
    }
    const std::string_view magic = format == ArchiveFormat::Zip ? "PK" : "Rar!";
    return head.substr(0, magic.size()) == magic || head.substr(0, 2) == "MZ";
}

std::string extractArchive(const std::string& archivePath) {
    const std::atomic<bool> never{false};
    return extractArchive(archivePath, never);
}

std::string extractArchive(const std::string& archivePath, const std::atomic<bool>& stop) {
    const std::string folder = extractionFolderOf(archivePath);
    if (folder.empty()) {
        return std::string(kExtractionFailed);
    }
    const bool created = mkdir(folder.c_str(), 0755) == 0;
    bool extracted = false;
    {
        const Descriptor root(
            open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const Utf8ThreadLocale utf8;
        extracted = root.valid() &&
                    extractInto(archivePath, archiveFormatOf(archivePath) == ArchiveFormat::Zip,
                                root.get(), stop);
    }
    if (!extracted) {
        // Nothing half-extracted stays; a folder that was there before is not ours to take.
        if (created) {
            deleteTree(folder);
        }
        return std::string(kExtractionFailed);
    }
    return folder;
}

}  // namespace zandrel::pipeline
