#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/shell/catalogue_address.h"
#include "platform/forms.h"

namespace zandrel::shell {

class PageBridge;

// The embedded browser that shows the catalogue, placed in the main window's view slot:
// its cookies (the bundled catalogue's key, session cookies kept), load errors and
// reloads, links to new windows and the developer tools. Its pages talk to the program
// through its bridge (page_bridge.h), whose page scripts are embedded resources
// (zandrel_page_scripts): a program without them gets a StartupError from the
// constructor, never a view.
class CatalogueView {
public:
    CatalogueView(forms::ViewSlot& slot, const std::string& programFolder,
                  CatalogueAddress address);
    ~CatalogueView();
    CatalogueView(const CatalogueView&) = delete;
    CatalogueView& operator=(const CatalogueView&) = delete;

    void NavigateView(const std::string& url);
    void reload();
    std::string currentAddress() const;
    void showDeveloperTools();
    // Runs a script text in the main frame (main thread).
    void runScript(const std::string& script);
    // Page commands in, page calls out; lives as long as this object.
    PageBridge& bridge() { return *bridge_; }

    std::function<void(const std::string& address)> onAddressChanged;

    struct State;

private:
    std::unique_ptr<PageBridge> bridge_;
    std::shared_ptr<State> state_;
};

}  // namespace zandrel::shell
