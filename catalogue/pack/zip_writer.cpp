/*
 * Turns files held in memory into a deflated ZIP on disk through libarchive. One writer is
 * configured and opened, then each entry contributes a header followed by its bytes, and a close
 * completes the archive. The order matters: libarchive takes format and options before the open,
 * and data belongs to the header written last. A step that does not report success throws, and the
 * unique_ptr deleters then free the handles.
 */
#include "catalogue/pack/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace zandrel::catalogue {
namespace {

struct WriterFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// Needs a live writer, because the reason text belongs to it; the exception gets its own copy.
[[noreturn]] void fail(archive* writer, const std::string& path) {
    const char* reason = archive_error_string(writer);
    throw std::runtime_error(path + ": " + (reason ? reason : "cannot write the archive"));
}

}  // namespace

void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries) {
    std::unique_ptr<archive, WriterFree> writer(archive_write_new());
    archive* a = writer.get();
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        archive_write_set_options(a, "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        fail(a, path);
    }
    for (const ArchiveEntry& file : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), file.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(file.data.size()));
        archive_entry_set_mtime(entry.get(), file.modified, 0);
        if (archive_write_header(a, entry.get()) != ARCHIVE_OK) {
            fail(a, path);
        }
        std::size_t written = 0;
        // The writer may take fewer bytes than offered, so each round resumes at the first
        // unwritten one. An empty file skips the loop.
        while (written < file.data.size()) {
            const la_ssize_t count =
                archive_write_data(a, file.data.data() + written, file.data.size() - written);
            if (count <= 0) {
                fail(a, path);
            }
            written += static_cast<std::size_t>(count);
        }
    }
    // The ZIP directory is written at close, so errors can still appear here, and the deleter
    // ignores its result.
    if (archive_write_close(a) != ARCHIVE_OK) {
        fail(a, path);
    }
}

}  // namespace zandrel::catalogue
