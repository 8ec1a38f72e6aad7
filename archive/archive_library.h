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
    decltype(&archive_read_open_filename) openFilename;
    decltype(&archive_read_next_header) nextHeader;
    decltype(&archive_read_data) readData;
    decltype(&archive_filter_bytes) filterBytes;
    decltype(&archive_entry_pathname) entryPathname;
    decltype(&archive_entry_filetype) entryFiletype;
    decltype(&archive_entry_hardlink) entryHardlink;
};

// The library, loaded once for the process; nullptr when it cannot be loaded, which is said
// once on stderr.
const ArchiveLibrary* archiveLibrary();

}  // namespace zandrel::archive
