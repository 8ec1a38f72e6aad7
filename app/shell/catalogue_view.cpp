#include "app/shell/catalogue_view.h"

#include <webkit2/webkit2.h>

#include <map>

#include "app/shell/page_bridge.h"
#include "app/shell/view_drawing.h"
#include "common/markup_escape.h"
#include "common/names.h"
#include "common/path_join.h"
#include "platform/folder_owner.h"
#include "platform/gobject_ref.h"
#include "platform/open_address.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {

// Script texts keep the "javascript:" of a link address; evaluated as a script, the prefix
// is a statement label, so the text runs as the plain statement after it.
constexpr const char* kReloadScript = "javascript:window.location.reload();";
constexpr guint kReloadStatuses[] = {502, 522};
constexpr gint64 kKeptSessionSeconds = 365LL * 24 * 3600;

std::string hostOf(const std::string& address) {
    g_autoptr(GUri) uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    return uri != nullptr && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
}

// A store's data manager lives as long as the process. Cookie calls still in flight keep
// its cookie manager alive after the view is gone, and a cookie manager that outlives its
// data manager crashes WebKit when it is finally released.
WebKitWebsiteDataManager* storageOf(const std::string& cookieFolder) {
    static std::map<std::string, WebKitWebsiteDataManager*> stores;
    WebKitWebsiteDataManager*& storage = stores[cookieFolder];
    if (storage == nullptr) {
        storage = webkit_website_data_manager_new("base-data-directory", cookieFolder.c_str(),
                                                  "base-cache-directory",
                                                  joinPath(cookieFolder, "cache").c_str(), nullptr);
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(storage),
            joinPath(cookieFolder, "cookies.sqlite").c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    return storage;
}

// An elevated copy (root, started from a program folder of another user) keeps its web
// data in root's own data folder: files of root's in the user's folder would later lock
// the user's own program out of them.
std::string cookieFolderFor(const std::string& programFolder) {
    if (platform::runsElevatedOver(programFolder)) {
        return joinPath(platform::UserDirs::fromEnvironment().dataHome,
                        "zandrel/" + std::string(names::kCookieFolder));
    }
    return joinPath(programFolder, names::kCookieFolder);
}

// The web process collects the garbage of the page it left once the next has loaded
// (app/web_process/full_collection.cpp): without it each visit's list stayed on top of the
// next one's. Only before the context starts its web process.
void collectGarbageAfterEachLoad(WebKitWebContext* context, const std::string& programFolder) {
    webkit_web_context_set_web_extensions_directory(
        context, joinPath(programFolder, names::kWebProcessFolder).c_str());
}

bool isReloadStatus(guint status) {
    for (guint reload : kReloadStatuses) {
        if (status == reload) {
            return true;
        }
    }
    return false;
}

// Where the view keeps its state (see State::hold).
constexpr const char* kStateKey = "zandrel-catalogue-state";

}  // namespace

// One keep-alive scheme for everything GTK and WebKit call back: each registration holds a
// strong reference of its own, handed to GLib together with its release as the destroy
// notify, so the state lives until the last callback is done with it. The view's signal
// handlers find the state on the view (it holds a reference until it is finalized); the
// cookie store, which outlives views, calls handlers bound to the view's lifetime; async
// calls and main-loop hops carry their own. A new reference is only ever copied from one
// that is held, never made from a weak one, so no thread can revive a state that is going.
struct CatalogueView::State {
    using Ref = std::shared_ptr<State>;

    CatalogueView* owner = nullptr;  // null once the CatalogueView is gone
    bool inspectorDetaches = false;
    CatalogueAddress address;
    std::string catalogueHost;
    WebKitWebContext* context = nullptr;
    WebKitCookieManager* cookies = nullptr;
    WebKitWebView* view = nullptr;  // null once the view is destroyed
    int keyCookiesPending = 0;      // navigation waits until the key is in the store
    std::string waitingAddress;

    static gpointer hold(const Ref& state) { return new Ref(state); }
    static const Ref& held(gpointer data) { return *static_cast<Ref*>(data); }
    static void release(gpointer data) { delete static_cast<Ref*>(data); }
    // The state of the view that emits a signal.
    static State& of(gpointer view) { return *held(g_object_get_data(G_OBJECT(view), kStateKey)); }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event != WEBKIT_LOAD_FINISHED) {
            return;
        }
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response =
            resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
        if (response != nullptr && isReloadStatus(webkit_uri_response_get_status_code(response))) {
            of(view).runScript(kReloadScript);
        }
    }

    // Sub-frames report their status only here.
    static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            return FALSE;
        }
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(responseDecision) &&
            isReloadStatus(webkit_uri_response_get_status_code(response))) {
            of(view).runScript(kReloadScript);
        }
        return FALSE;
    }

    static gboolean loadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri,
                               GError* error, gpointer) {
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            return FALSE;
        }
        // The address and the text come from outside: escaped, so they stay text.
        const std::string page =
            "<html><body bgcolor=\"white\"><h2>页面载入出错!<br />链接地址: " +
            escapeMarkup(failingUri) + "<br />错误文本: " + escapeMarkup(error->message) +
            "<br />错误码: " + std::to_string(error->code) + "</h2></body></html>";
        webkit_web_view_load_alternate_html(view, page.c_str(), failingUri, nullptr);
        return TRUE;
    }

    // A link to a new window (target=_blank, window.open) opens in the user's web browser,
    // as the page command wopen does: web addresses only, and only on the user's click.
    static GtkWidget* newWindowAsked(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        if (uri != nullptr && isWebAddress(uri) &&
            webkit_navigation_action_is_user_gesture(action)) {
            platform::openAddress(uri);
        }
        return nullptr;
    }

    static void uriChanged(WebKitWebView* view, GParamSpec*, gpointer) {
        const State& state = of(view);
        const gchar* uri = webkit_web_view_get_uri(view);
        if (state.owner != nullptr && state.owner->onAddressChanged && uri != nullptr) {
            state.owner->onAddressChanged(uri);
        }
    }

    // The state stays on the view until it is finalized; handlers and hops that come later
    // see that the view is gone.
    static void viewDestroyed(GtkWidget* view, gpointer) { of(view).view = nullptr; }

    // Bound to the view: the cookie store outlives it.
    static void cookiesChanged(WebKitCookieManager* manager, gpointer view) {
        webkit_cookie_manager_get_all_cookies(
            manager, nullptr, keepSessionCookies,
            hold(held(g_object_get_data(G_OBJECT(view), kStateKey))));
    }

    // Persistent storage drops session cookies; the catalogue's and the login service's
    // get an expiry instead, so a login survives a restart. Their re-adding changes the
    // store once more, but then they all have an expiry.
    static void keepSessionCookies(GObject* source, GAsyncResult* result, gpointer data) {
        auto* manager = WEBKIT_COOKIE_MANAGER(source);
        g_autolist(SoupCookie) cookies =
            webkit_cookie_manager_get_all_cookies_finish(manager, result, nullptr);
        const State* state = held(data).get();
        for (GList* item = cookies; item != nullptr; item = item->next) {
            auto* cookie = static_cast<SoupCookie*>(item->data);
            // The key is handed in anew at each start and is never written to disk.
            const bool key = names::kCatalogueKeyCookie == soup_cookie_get_name(cookie);
            if (soup_cookie_get_expires(cookie) == nullptr && !key && state->ownsCookie(cookie)) {
                soup_cookie_set_max_age(cookie, static_cast<int>(kKeptSessionSeconds));
                webkit_cookie_manager_add_cookie(manager, cookie, nullptr, nullptr, nullptr);
            }
        }
        release(data);
    }

    // The catalogue's session cookies that its pages can read (set for its host, or for a
    // domain above it, as a site's login often does), and all of the login service's.
    bool ownsCookie(SoupCookie* cookie) const {
        const std::string domain = soup_cookie_get_domain(cookie);
        const bool forDomain = !domain.empty() && domain.front() == '.';
        const std::string bare = forDomain ? domain.substr(1) : domain;
        const auto isAtOrBelow = [](const std::string& host, const std::string& parent) {
            return !parent.empty() &&
                   (host == parent || (host.size() > parent.size() &&
                                       host.compare(host.size() - parent.size() - 1,
                                                    std::string::npos, "." + parent) == 0));
        };
        const std::string login = address.loginDomain;
        const std::string bareLogin =
            !login.empty() && login.front() == '.' ? login.substr(1) : login;
        const bool pageReads =
            forDomain ? isAtOrBelow(catalogueHost, bare) : catalogueHost == domain;
        return pageReads || isAtOrBelow(bare, bareLogin);
    }

    // The bundled catalogue's key, as a cookie of each of its hosts. Until the store has
    // them, a navigation waits: a request without the key is refused.
    static void storeKey(const Ref& state) {
        for (const std::string& host : state->address.keyHosts) {
            g_autoptr(SoupCookie) cookie =
                soup_cookie_new(names::kCatalogueKeyCookie.data(), state->address.key.c_str(),
                                host.c_str(), "/", -1);
            soup_cookie_set_http_only(cookie, TRUE);
            soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_LAX);
            ++state->keyCookiesPending;
            webkit_cookie_manager_add_cookie(state->cookies, cookie, nullptr, keyStored,
                                             hold(state));
        }
    }

    static void keyStored(GObject* source, GAsyncResult* result, gpointer data) {
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        State& state = *held(data);
        if (--state.keyCookiesPending == 0 && state.view != nullptr &&
            !state.waitingAddress.empty()) {
            webkit_web_view_load_uri(state.view, state.waitingAddress.c_str());
        }
        release(data);
    }

    void runScript(const std::string& script) {
        if (view != nullptr) {
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }
    }
};

CatalogueView::CatalogueView(forms::ViewSlot& slot, const std::string& programFolder,
                             CatalogueAddress address)
    // The bridge first: without its page scripts it throws, and nothing is left behind.
    : bridge_(std::make_unique<PageBridge>(address.origin())), state_(std::make_shared<State>()) {
    State& state = *state_;
    state.owner = this;
    state.address = std::move(address);
    state.catalogueHost = hostOf(state.address.base);

    const bool softwareOnly = drawWithoutCompositingWhereSoftwareOnly();
    WebKitWebsiteDataManager* storage = storageOf(cookieFolderFor(programFolder));
    state.context = webkit_web_context_new_with_website_data_manager(storage);
    state.cookies = webkit_website_data_manager_get_cookie_manager(storage);
    collectGarbageAfterEachLoad(state.context, programFolder);
    if (!state.address.key.empty()) {
        State::storeKey(state_);
    }

    const gchar* languages[] = {"zh-CN", nullptr};
    webkit_web_context_set_preferred_languages(state.context, languages);
    g_autoptr(WebKitUserContentManager) scripts = webkit_user_content_manager_new();
    bridge_->addTo(state.context, scripts);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context,
                                              "user-content-manager", scripts, nullptr));
    state.view = WEBKIT_WEB_VIEW(view);
    bridge_->connectView(state.view);
    g_object_set_data_full(G_OBJECT(view), kStateKey, State::hold(state_), State::release);
    WebKitSettings* settings = webkit_web_view_get_settings(state.view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (softwareOnly) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "destroy", G_CALLBACK(State::viewDestroyed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(State::loadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(State::loadFailed), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(State::decidePolicy), nullptr);
    g_signal_connect(view, "notify::uri", G_CALLBACK(State::uriChanged), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(State::newWindowAsked), nullptr);
    g_signal_connect_object(state.cookies, "changed", G_CALLBACK(State::cookiesChanged), view,
                            GConnectFlags(0));
    slot.setView(view);
}

// The view itself stays with its slot until the window goes; from now on its callbacks
// no longer reach this object.
CatalogueView::~CatalogueView() {
    state_->owner = nullptr;
    g_object_unref(state_->context);
}

void CatalogueView::NavigateView(const std::string& url) {
    if (state_->keyCookiesPending > 0) {
        state_->waitingAddress = url;
        return;
    }
    if (state_->view != nullptr) {
        webkit_web_view_load_uri(state_->view, url.c_str());
    }
}

void CatalogueView::reload() {
    state_->runScript(kReloadScript);
}

std::string CatalogueView::currentAddress() const {
    const gchar* uri = state_->view != nullptr ? webkit_web_view_get_uri(state_->view) : nullptr;
    return uri != nullptr ? uri : "";
}

void CatalogueView::showDeveloperTools() {
    if (state_->view == nullptr) {
        return;
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(state_->view);
    if (state_->inspectorDetaches) {
        webkit_web_inspector_show(inspector);
        return;
    }
    state_->inspectorDetaches = true;
    // Docked tools would squeeze the catalogue: they open in their own window instead, once
    // the attaching is done. The hop holds the inspector.
    g_signal_connect(
        inspector, "attach", G_CALLBACK(+[](WebKitWebInspector* self, gpointer) {
            forms::runOnMainThread([inspector = forms::GObjectRef<WebKitWebInspector>(self)] {
                webkit_web_inspector_detach(inspector.get());
            });
            return FALSE;
        }),
        nullptr);
    webkit_web_inspector_show(inspector);
}

void CatalogueView::runScript(const std::string& script) {
    state_->runScript(script);
}

}  // namespace zandrel::shell
