/*
 * Fills one table of libarchive function pointers by symbol name when it is first asked for, and
 * hands that same table to later callers. archiveLibrary() gives the loader the library's name, a
 * text saying what is lost without it, and bind(), which looks up the symbols. A caller must test
 * the returned pointer for null before it uses a member.
 */
#include "archive/archive_library.h"

#include "common/shared_library.h"

namespace zandrel::archive {
namespace {

// The build names the library it was compiled against (ZANDREL_ARCHIVE_SONAME).
bool bind(void* handle, ArchiveLibrary& library) {
    // The chain stops at the first bindFunction() that returns false, so a library lacking even
    // one symbol makes the whole bind fail, and the members after that point are not assigned
    // here. A new member of ArchiveLibrary needs its own line in this chain, as nothing else in
    // bind() sets it. The symbol is plain text: the compiler does not check that it names the
    // function whose type the member has.
    return bindFunction(handle, "archive_read_new", library.readNew) &&
           bindFunction(handle, "archive_read_free", library.readFree) &&
           bindFunction(handle, "archive_read_support_format_zip", library.supportZip) &&
           bindFunction(handle, "archive_read_support_format_rar", library.supportRar) &&
           bindFunction(handle, "archive_read_support_format_rar5", library.supportRar5) &&
           bindFunction(handle, "archive_read_support_format_7zip", library.supportSevenZip) &&
           bindFunction(handle, "archive_read_open_filename", library.openFilename) &&
           bindFunction(handle, "archive_read_next_header", library.nextHeader) &&
           bindFunction(handle, "archive_read_data", library.readData) &&
           bindFunction(handle, "archive_filter_bytes", library.filterBytes) &&
           bindFunction(handle, "archive_entry_pathname", library.entryPathname) &&
           bindFunction(handle, "archive_entry_filetype", library.entryFiletype) &&
           bindFunction(handle, "archive_entry_hardlink", library.entryHardlink) &&
           bindFunction(handle, "archive_read_support_format_ar", library.supportAr) &&
           bindFunction(handle, "archive_read_support_format_tar", library.supportTar) &&
           bindFunction(handle, "archive_read_support_filter_all", library.supportAllFilters) &&
           bindFunction(handle, "archive_read_open", library.openCallbacks) &&
           bindFunction(handle, "archive_error_string", library.errorString) &&
           bindFunction(handle, "archive_entry_symlink", library.entrySymlink) &&
           bindFunction(handle, "archive_entry_size", library.entrySize) &&
           bindFunction(handle, "archive_write_new", library.writeNew) &&
           bindFunction(handle, "archive_write_free", library.writeFree) &&
           bindFunction(handle, "archive_write_set_format_zip", library.writeSetFormatZip) &&
           bindFunction(handle, "archive_write_set_options", library.writeSetOptions) &&
           bindFunction(handle, "archive_write_set_bytes_per_block",
                        library.writeSetBytesPerBlock) &&
           bindFunction(handle, "archive_write_open_filename", library.writeOpenFilename) &&
           bindFunction(handle, "archive_write_header", library.writeHeader) &&
           bindFunction(handle, "archive_write_data", library.writeData) &&
           bindFunction(handle, "archive_write_close", library.writeClose) &&
           bindFunction(handle, "archive_entry_new", library.entryNew) &&
           bindFunction(handle, "archive_entry_free", library.entryFree) &&
           bindFunction(handle, "archive_entry_set_pathname", library.entrySetPathname) &&
           bindFunction(handle, "archive_entry_set_filetype", library.entrySetFiletype) &&
           bindFunction(handle, "archive_entry_set_perm", library.entrySetPerm) &&
           bindFunction(handle, "archive_entry_set_size", library.entrySetSize) &&
           bindFunction(handle, "archive_entry_set_mtime", library.entrySetMtime);
}

}  // namespace

const ArchiveLibrary* archiveLibrary() {
    // A local static is initialised once even when several threads arrive together: the others
    // wait for the first to finish. A null result is kept as well, so a failed load is not tried
    // again in this process.
    static const ArchiveLibrary* const loaded = loadFunctionTable<ArchiveLibrary>(
        ZANDREL_ARCHIVE_SONAME, "archives cannot be extracted", bind);
    return loaded;
}

}  // namespace zandrel::archive
