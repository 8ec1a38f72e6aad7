/*
 * Fills one static table with the libarchive functions that extraction needs, looked up by name at
 * run time. The first call of archiveLibrary() runs load(), which opens the library and then binds
 * the names in turn; later calls get the same pointer, the table or null.
 */
#include "archive/archive_library.h"

#include <cstdio>

#include "common/shared_library.h"

namespace zandrel::archive {
namespace {

const ArchiveLibrary* load() {
    // The build names the library it was compiled against (ZANDREL_ARCHIVE_SONAME).
    void* handle = openLibraryForGood(ZANDREL_ARCHIVE_SONAME);
    if (handle == nullptr) {
        std::fprintf(stderr, "zandrel: archives cannot be extracted: %s\n", dlerror());
        return nullptr;
    }
    static ArchiveLibrary library{};
    // The chain stops at the first name that cannot be bound, so dlerror() below speaks of that
    // name.
    const bool bound =
        bindFunction(handle, "archive_read_new", library.readNew) &&
        bindFunction(handle, "archive_read_free", library.readFree) &&
        bindFunction(handle, "archive_read_support_format_zip", library.supportZip) &&
        bindFunction(handle, "archive_read_support_format_rar", library.supportRar) &&
        bindFunction(handle, "archive_read_support_format_rar5", library.supportRar5) &&
        bindFunction(handle, "archive_read_open_filename", library.openFilename) &&
        bindFunction(handle, "archive_read_next_header", library.nextHeader) &&
        bindFunction(handle, "archive_read_data", library.readData) &&
        bindFunction(handle, "archive_filter_bytes", library.filterBytes) &&
        bindFunction(handle, "archive_entry_pathname", library.entryPathname) &&
        bindFunction(handle, "archive_entry_filetype", library.entryFiletype) &&
        bindFunction(handle, "archive_entry_hardlink", library.entryHardlink);
    if (!bound) {
        std::fprintf(stderr, "zandrel: archives cannot be extracted: %s\n", dlerror());
        return nullptr;
    }
    return &library;
}

}  // namespace

const ArchiveLibrary* archiveLibrary() {
    // The initializer runs once even when threads call together. A failure is kept as well: null
    // stays the answer and loading is not tried again.
    static const ArchiveLibrary* const loaded = load();
    return loaded;
}

}  // namespace zandrel::archive
