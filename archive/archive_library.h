#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace zandrel::archive {

// libarchive, loaded at the first extraction: a program that never extracts never maps it,
// nor the hash and ACL libraries it brings along.
struct ArchiveLibrary {
    decltype(&archive_read_new) readNew;
    decltype(&archive_read_free) readFree;
    decltype(&archive_read_support_format_zip) supportZip;
    decltype(&archive_read_support_format_rar) supportRar;
    decltype(&archive_read_support_format_rar5) supportRar5;
    decltype(&archive_read_support_format_7zip) supportSevenZip;
    decltype(&archive_read_open_filename) openFilename;
    decltype(&archive_read_next_header) nextHeader;
    decltype(&archive_read_data) readData;
    decltype(&archive_filter_bytes) filterBytes;
    decltype(&archive_entry_pathname) entryPathname;
    decltype(&archive_entry_filetype) entryFiletype;
    decltype(&archive_entry_hardlink) entryHardlink;
    // Packages: a .deb is an ar archive around compressed tar archives, an npm package a
    // gzipped tar archive.
    decltype(&archive_read_support_format_ar) supportAr;
    decltype(&archive_read_support_format_tar) supportTar;
    decltype(&archive_read_support_filter_all) supportAllFilters;
    decltype(&archive_read_open) openCallbacks;
    decltype(&archive_error_string) errorString;
    decltype(&archive_entry_symlink) entrySymlink;
    decltype(&archive_entry_size) entrySize;
    // Writing ZIP archives (the catalogue's font archives).
    decltype(&archive_write_new) writeNew;
    decltype(&archive_write_free) writeFree;
    decltype(&archive_write_set_format_zip) writeSetFormatZip;
    decltype(&archive_write_set_options) writeSetOptions;
    decltype(&archive_write_set_bytes_per_block) writeSetBytesPerBlock;
    decltype(&archive_write_open_filename) writeOpenFilename;
    decltype(&archive_write_header) writeHeader;
    decltype(&archive_write_data) writeData;
    decltype(&archive_write_close) writeClose;
    decltype(&archive_entry_new) entryNew;
    decltype(&archive_entry_free) entryFree;
    decltype(&archive_entry_set_pathname) entrySetPathname;
    decltype(&archive_entry_set_filetype) entrySetFiletype;
    decltype(&archive_entry_set_perm) entrySetPerm;
    decltype(&archive_entry_set_size) entrySetSize;
    decltype(&archive_entry_set_mtime) entrySetMtime;
};

// The library, loaded once for the process; nullptr when it cannot be loaded, which is said
// once on stderr.
const ArchiveLibrary* archiveLibrary();

}  // namespace zandrel::archive
