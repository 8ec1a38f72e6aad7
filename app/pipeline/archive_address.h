#pragma once

#include <string>

namespace zandrel::pipeline {

// The address to fetch for an archive address from the page: spaces become "%20", and an
// address without a scheme ("//host/f.zip", "/f.zip") is read against the catalogue
// address, as a browser reads a link. Empty when it cannot be read as an address.
std::string completeArchiveAddress(const std::string& catalogueAddress, const std::string& address);

// The archive's file name: the text after the last '/', '\' or ':' that has text after it.
// Nothing is decoded or removed, so a query string stays part of the name.
std::string archiveFileName(const std::string& address);

}  // namespace zandrel::pipeline
