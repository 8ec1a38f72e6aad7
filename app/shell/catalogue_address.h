#pragma once

#include <string>
#include <vector>

namespace zandrel::shell {

// Where the catalogue lives: its base address (ending with "/") and the cookie domain of
// its login service. $ZANDREL_CATALOGUE_URL and $ZANDREL_LOGIN_DOMAIN override the
// defaults, the bundled local catalogue.
struct CatalogueAddress {
    std::string base;
    std::string loginDomain;
    // The bundled catalogue's key and the hosts the view hands it to as a cookie; empty for
    // a catalogue elsewhere.
    std::string key;
    std::vector<std::string> keyHosts;
    // What the user's web browser opens for the base address: the bundled catalogue's key
    // page (file://…), which hands the browser the key; empty: the base address itself.
    std::string browserAddress;

    static CatalogueAddress fromEnvironment();
    bool isDefault() const;
    // scheme://host[:port] of the base address, as browsers send it in Origin.
    std::string origin() const;
};

// An http: or https: address (any letter case), the only kind handed to the web browser.
bool isWebAddress(const std::string& address);

}  // namespace zandrel::shell
