#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/shell/catalogue_address.h"
#include "platform/forms.h"

namespace zandrel::shell {

// The embedded browser that shows the catalogue, placed in the main window's view slot.
// Pages of the catalogue's own origin can call the script function `verarazod` in every
// frame; the call waits until onPageCommand has handled it on the main thread. Its page
// scripts are embedded resources (zandrel_page_scripts): a program without them gets a
// StartupError from the constructor, never a view.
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
    // Hands a page call to the main frame. Any thread, while this object lives (whoever
    // posts from a worker joins it before the view goes); each thread's calls keep their
    // order. A call still on its way when the view goes holds what it needs itself; one
    // whose stop token is raised before its turn is dropped.
    void RunPageCall(const std::string& function, const std::vector<std::string>& args,
                     std::stop_token stop = {});
    // Runs a script text in the main frame (main thread).
    void runScript(const std::string& script);

    // The script function's name and the call's arguments as texts.
    std::function<void(const std::string& function, const std::vector<std::string>& args)>
        onPageCommand;
    std::function<void(const std::string& address)> onAddressChanged;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zandrel::shell
