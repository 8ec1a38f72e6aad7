#include "fontlib/zip_extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/entry_name.h"
#include "common/path_join.h"
#include "common/program_folder.h"
#include "common/tree_delete.h"

namespace zandrel::fontlib {
namespace {

constexpr size_t kReadBlock = 64 * 1024;

// libarchive converts entry names to the thread's locale: UTF-8 for this thread only, so
// that names outside ASCII survive whatever locale the host process runs in.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{})) {
        if (utf8_ != locale_t{}) {
            previous_ = uselocale(utf8_);
        }
    }
    ~Utf8ThreadLocale() {
        if (utf8_ != locale_t{}) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t utf8_;
    locale_t previous_{};
};

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

// ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS would refuse the destination prefix itself, so
// the rule it stands for is applied here, to the name as the archive gives it.
bool staysInside(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    while (!name.empty()) {
        const size_t slash = name.find('/');
        if (name.substr(0, slash) == "..") {
            return false;
        }
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    }
    return true;
}

// The destination with its parent folder resolved, so that the symlink check of the
// writer looks only at what the archive adds below it.
std::string resolvedDestination(const std::string& destination) {
    const std::string parent = folderOf(destination);
    const std::string name = destination.substr(parent.size());
    char* real = realpath(parent.empty() ? "." : parent.c_str(), nullptr);
    if (real == nullptr || name.empty()) {
        std::free(real);
        return {};
    }
    std::string resolved = joinPath(real, name);
    std::free(real);
    return resolved;
}

class Extraction {
public:
    Extraction(const std::string& archivePath, std::int64_t archiveSize,
               const std::function<void(int)>& progress)
        : reader_(archive_read_new(), archive_read_free),
          writer_(archive_write_disk_new(), archive_write_free),
          archiveSize_(archiveSize),
          progress_(progress) {
        archive_read_support_format_zip(reader_.get());
        archive_write_disk_set_options(
            writer_.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
        opened_ = archive_read_open_filename(reader_.get(), archivePath.c_str(), kReadBlock) ==
                  ARCHIVE_OK;
    }

    bool into(const std::string& target) {
        if (!opened_) {
            return false;
        }
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader_.get(), &entry);
            if (status == ARCHIVE_EOF) {
                return archive_write_close(writer_.get()) == ARCHIVE_OK;
            }
            if (status < ARCHIVE_WARN || !writeEntry(target, entry)) {
                return false;
            }
            report();
        }
    }

private:
    bool writeEntry(const std::string& target, archive_entry* entry) {
        const char* stored = archive_entry_pathname(entry);
        if (stored == nullptr) {
            return false;
        }
        const std::string name = entryNameOnDisk(stored);
        if (!staysInside(name)) {
            return false;
        }
        const auto type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR)) {
            return true;  // links and devices are no part of a font package
        }
        const std::string path = joinPath(target, name);
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer_.get(), entry) < ARCHIVE_WARN) {
            return false;
        }
        if (type == AE_IFREG && !copyData()) {
            unlink(path.c_str());
            return false;
        }
        return archive_write_finish_entry(writer_.get()) >= ARCHIVE_WARN;
    }

    bool copyData() {
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader_.get(), &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                return true;
            }
            if (status < ARCHIVE_WARN ||
                archive_write_data_block(writer_.get(), block, size, offset) < ARCHIVE_WARN) {
                return false;
            }
            report();
        }
    }

    void report() {
        if (archiveSize_ <= 0) {
            return;
        }
        const std::int64_t read = archive_filter_bytes(reader_.get(), -1);
        const int percent =
            static_cast<int>(std::min<std::int64_t>(read * 100 / archiveSize_, 100));
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            progress_(percent);
        }
    }

    ArchivePtr reader_;
    ArchivePtr writer_;
    std::int64_t archiveSize_;
    const std::function<void(int)>& progress_;
    bool opened_ = false;
    int lastPercent_ = 0;
};

}  // namespace

bool extractZip(const std::string& archive, const std::string& destination,
                const std::function<void(int)>& progress) {
    Utf8ThreadLocale utf8;
    struct stat archiveInfo {};
    if (stat(archive.c_str(), &archiveInfo) != 0 || !S_ISREG(archiveInfo.st_mode)) {
        return false;
    }
    const std::string target = resolvedDestination(destination);
    if (target.empty()) {
        return false;
    }
    const bool created = mkdir(target.c_str(), 0755) == 0;
    struct stat targetInfo {};
    if (!created && (lstat(target.c_str(), &targetInfo) != 0 || !S_ISDIR(targetInfo.st_mode))) {
        return false;
    }
    const bool extracted = Extraction(archive, archiveInfo.st_size, progress).into(target);
    if (!extracted && created) {
        deleteTree(target);
    }
    if (extracted) {
        progress(100);
    }
    return extracted;
}

}  // namespace zandrel::fontlib
