#pragma once

#include <string>

namespace zandrel::platform {

// Opens an address with the desktop's default handler, falling back to the default web
// browser. False when neither could be started.
bool openAddress(const std::string& address);

}  // namespace zandrel::platform
