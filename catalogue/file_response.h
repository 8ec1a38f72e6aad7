#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace zandrel::catalogue {

// The media type served for a file name, by its extension (letter case ignored).
std::string mediaTypeOf(std::string_view fileName);

// httplib applies the byte ranges it read off the Range header to every answer after its
// handler: a page too (a 200 holding a part of it), and for a file it neither cuts an end
// past the file nor refuses a start past it. Answers decide ranges themselves (sendFile
// for files, none for the rest), so every request drops httplib's before it is answered.
void dropParsedRanges(const httplib::Request& request);

// Answers with a file: its size announced, one byte range honoured (206 with
// Content-Range) and a range that starts past the end refused (416). The file is read as
// it is sent, never held whole in memory. Sends 404 when it cannot be opened. The file's
// version (device, inode, size, modification time) goes as its ETag, and a request whose
// If-None-Match names it gets 304 without the file.
void sendFile(const httplib::Request& request, httplib::Response& response,
              const std::string& path);

}  // namespace zandrel::catalogue
