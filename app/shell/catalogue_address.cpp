/*
 * Builds the catalogue's address from the environment or the defaults and derives from it the
 * origin that callers can compare with a browser's. fromEnvironment ends the base with a slash;
 * origin cuts the path off again.
 */
#include "app/shell/catalogue_address.h"

#include <glib.h>

#include <cstdlib>

#include "common/ascii_case.h"
#include "common/names.h"

namespace zandrel::shell {
namespace {

constexpr const char* kDefaultLoginDomain = ".localhost";

std::string environment(const char* name, std::string_view fallback) {
    // A variable that is set but empty counts as unset, so the fallback applies.
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

CatalogueAddress CatalogueAddress::fromEnvironment() {
    CatalogueAddress address;
    address.base = environment("ZANDREL_CATALOGUE_URL", names::kDefaultCatalogueAddress);
    address.loginDomain = environment("ZANDREL_LOGIN_DOMAIN", kDefaultLoginDomain);
    if (address.base.back() != '/') {
        address.base += '/';
    }
    return address;
}

bool CatalogueAddress::isDefault() const {
    // Goes by the text alone: an override that equals the default counts as the default.
    return base == names::kDefaultCatalogueAddress;
}

std::string CatalogueAddress::origin() const {
    const auto schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) {
        return {};
    }
    // The search starts after "://", whose own slashes would otherwise end the origin; without a
    // path, the whole address is kept.
    const auto pathStart = base.find('/', schemeEnd + 3);
    std::string origin = base.substr(0, pathStart);
    // Browsers leave the scheme's default port out of an origin.
    for (const char* defaultPort : {":80", ":443"}) {
        const std::string port = defaultPort;
        const bool matchesScheme = (port == ":80" && origin.rfind("http://", 0) == 0) ||
                                   (port == ":443" && origin.rfind("https://", 0) == 0);
        if (matchesScheme && origin.size() > port.size() &&
            origin.compare(origin.size() - port.size(), port.size(), port) == 0) {
            origin.resize(origin.size() - port.size());
        }
    }
    return asciiLower(origin);
}

bool isWebAddress(const std::string& address) {
    g_autofree gchar* scheme = g_uri_parse_scheme(address.c_str());
    const bool web = scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 ||
                                           g_ascii_strcasecmp(scheme, "https") == 0);
    // A scheme alone is not enough: "http:page" parses as http but is turned down for want of
    // "://".
    return web && address.find("://") != std::string::npos;
}

}  // namespace zandrel::shell
