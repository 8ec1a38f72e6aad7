#include <gio/gio.h>

#include "platform/open_address.h"

namespace zandrel::platform {
namespace {

// Takes the application's reference.
bool launchWith(GAppInfo* found, const std::string& address) {
    g_autoptr(GAppInfo) application = found;
    if (application == nullptr) {
        return false;
    }
    GList uris{const_cast<char*>(address.c_str()), nullptr, nullptr};
    return g_app_info_launch_uris(application, &uris, nullptr, nullptr);
}

}  // namespace

bool openAddress(const std::string& address) {
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr)) {
        return true;
    }
    // An address whose own scheme has no handler still opens in the web browser.
    return launchWith(g_app_info_get_default_for_uri_scheme("https"), address) ||
           launchWith(g_app_info_get_default_for_type("text/html", FALSE), address);
}

}  // namespace zandrel::platform
