/*
 * Writes in-memory entries to a ZIP file through a libarchive that is looked up at run time.
 * writeZip configures a writer, opens the file, sends each entry's header and data in turn, and
 * closes. A failed step goes to fail, which throws with the path and the library's reason, while
 * the unique_ptr deleters free writer and entry.
 */
#include "catalogue/pack/zip_writer.h"

#include <memory>
#include <stdexcept>

#include "archive/archive_library.h"

namespace zandrel::catalogue {
namespace {

const archive::ArchiveLibrary& library() {
    const archive::ArchiveLibrary* loaded = archive::archiveLibrary();
    if (loaded == nullptr) {
        throw std::runtime_error("libarchive cannot be loaded");
    }
    return *loaded;
}

struct WriterFree {
    void operator()(::archive* writer) const { library().writeFree(writer); }
};
struct EntryFree {
    void operator()(archive_entry* entry) const { library().entryFree(entry); }
};

// The reason is read from the writer and copied into the exception's text here, before unwinding
// frees the writer.
[[noreturn]] void fail(::archive* writer, const std::string& path) {
    const char* reason = library().errorString(writer);
    throw std::runtime_error(path + ": " + (reason ? reason : "cannot write the archive"));
}

}  // namespace

void writeZip(const std::string& path, const std::vector<ArchiveEntry>& entries,
              ZipCompression compression) {
    const archive::ArchiveLibrary& lib = library();
    std::unique_ptr<::archive, WriterFree> writer(lib.writeNew());
    ::archive* a = writer.get();
    // The "zip:" prefix addresses the ZIP format's own options, so the format has to be set before
    // this is passed on.
    const char* option = compression == ZipCompression::Deflate ? "zip:compression=deflate"
                                                                : "zip:compression=store";
    // libarchive's 10 KiB blocks mean a system call per 10 KiB; its writer hands each
    // entry's data straight to the file when blocking is off.
    if (lib.writeSetFormatZip(a) != ARCHIVE_OK || lib.writeSetOptions(a, option) != ARCHIVE_OK ||
        lib.writeSetBytesPerBlock(a, 0) != ARCHIVE_OK ||
        lib.writeOpenFilename(a, path.c_str()) != ARCHIVE_OK) {
        fail(a, path);
    }
    for (const ArchiveEntry& file : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(lib.entryNew());
        lib.entrySetPathname(entry.get(), file.name.c_str());
        lib.entrySetFiletype(entry.get(), AE_IFREG);
        lib.entrySetPerm(entry.get(), 0644);
        lib.entrySetSize(entry.get(), static_cast<la_int64_t>(file.data.size()));
        lib.entrySetMtime(entry.get(), file.modified, 0);
        if (lib.writeHeader(a, entry.get()) != ARCHIVE_OK) {
            fail(a, path);
        }
        std::size_t written = 0;
        // A call may take less than it was offered, so the loop goes on from what was written.
        // Zero counts as failure, or the loop would never end; an empty file has just its header.
        while (written < file.data.size()) {
            const la_ssize_t count =
                lib.writeData(a, file.data.data() + written, file.data.size() - written);
            if (count <= 0) {
                fail(a, path);
            }
            written += static_cast<std::size_t>(count);
        }
    }
    // Closing writes the ZIP's central directory, so a late error such as a full disk can first
    // show here.
    if (lib.writeClose(a) != ARCHIVE_OK) {
        fail(a, path);
    }
}

}  // namespace zandrel::catalogue
