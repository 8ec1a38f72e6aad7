#pragma once

#include <string>

namespace zandrel::platform {

// Starts a downloaded installer with administrator rights when it carries the signature of
// a publisher the system trusts. Linux has no such check for downloaded programs, so none
// passes: nothing is started and the answer is false.
bool startSignedInstaller(const std::string& program);

}  // namespace zandrel::platform
