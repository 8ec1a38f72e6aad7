#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace zandrel::shell {

// The catalogue view's way to and from its pages. In: pages of the catalogue's own origin
// call the script function verarazod in every frame, and the call waits until
// onPageCommand has handled it on the main thread (the scheme zandrel-bridge, the page
// scripts app/shell/page_scripts/*_world.js). Out: page calls, queued from any thread and
// run in the main frame in batches, those of a replaced run dropped (the run guard).
class PageBridge {
public:
    // Reads the page scripts of the embedded resources (zandrel_page_scripts): throws
    // StartupError without them, before anything is registered. origin: the only one
    // whose pages may call.
    explicit PageBridge(std::string origin);
    ~PageBridge();
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // Once, before the view is made: the scheme on its context, the scripts in its
    // content manager.
    void addTo(WebKitWebContext* context, WebKitUserContentManager* scripts);
    // The view whose main frame runs the calls; nothing runs once it is destroyed.
    void connectView(WebKitWebView* view);

    // Hands a page call to the main frame. Any thread, while this object lives (whoever
    // posts from a worker joins it before the bridge goes); each thread's calls keep their
    // order. A call still on its way when the bridge goes holds what it needs itself; one
    // whose stop token is raised before its turn is dropped, and one of a run that a page
    // command has replaced since it was sent is dropped by the page.
    void RunPageCall(const std::string& function, const std::vector<std::string>& args,
                     std::stop_token stop = {});

    // The script function's name and the call's arguments as texts.
    std::function<void(const std::string& function, const std::vector<std::string>& args)>
        onPageCommand;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace zandrel::shell
