/*
 * Refuses each request without looking at the program or starting anything.
 */
#include "platform/installer_start.h"

namespace zandrel::platform {

bool startSignedInstaller(const std::string& /*program*/) {
    return false;
}

}  // namespace zandrel::platform
