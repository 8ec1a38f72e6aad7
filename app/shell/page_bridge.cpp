#include "app/shell/page_bridge.h"

#include <deque>
#include <mutex>
#include <thread>

#include "app/shell/page_call.h"
#include "app/shell/page_command_query.h"
#include "app/shell/startup_error.h"
#include "common/names.h"
#include "platform/forms.h"

namespace zandrel::shell {
namespace {

constexpr const char* kBridgeScheme = "zandrel-bridge";
constexpr const char* kBridgeWorld = "zandrel";
constexpr const char* kScriptRoot = "/org/zandrel/scripts/";
// A batch of this many calls runs in a few milliseconds on the page's thread.
constexpr size_t kCallsPerBatch = 250;
// Runs replace one another: only the last few can still have calls on their way.
constexpr size_t kRunsRemembered = 8;
// The page-world function that a call of a run asks whether the run still stands.
constexpr const char* kRunGuard = "__zandrelRunStands";

// A page script of the embedded resources (app/shell/page_scripts/*.js). Without its
// scripts a view would show pages whose commands reach nobody: a program built without them
// does not start.
std::string pageScriptText(const char* name) {
    const std::string path = std::string(kScriptRoot) + name;
    g_autoptr(GBytes) text =
        g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (text == nullptr) {
        throw StartupError(-1, "程序不完整, 缺少网页脚本 " + path);
    }
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(text, &size));
    return std::string(bytes, size);
}

// A page script that is a function expression, called with its text arguments.
std::string pageScript(const char* name, std::initializer_list<std::string_view> arguments) {
    std::string call;
    for (const std::string_view argument : arguments) {
        call += (call.empty() ? "'" : ",'") + std::string(argument) + "'";
    }
    return pageScriptText(name) + "(" + call + ");";
}

}  // namespace

// Held as the catalogue view's state is (see CatalogueView::State): the scheme
// registration, the view's destroy handler, each hop and each batch in flight hold a
// strong reference of their own, copied from one that is held.
struct PageBridge::State {
    using Ref = std::shared_ptr<State>;

    PageBridge* owner = nullptr;  // null once the PageBridge is gone
    std::string origin;
    std::string pageWorldScript;
    std::string bridgeWorldScript;
    std::string callsBody;          // the one function body that runs every batch of page calls
    WebKitWebView* view = nullptr;  // null until connected and once destroyed
    std::mutex queueLock;
    struct QueuedCall {
        std::string call;  // buildPageCall's JSON
        std::stop_token stop;
    };
    std::deque<QueuedCall> pageCalls;
    bool drainPending = false;
    // The batch whose answer the next one waits for, numbered from 1; 0 when none is (main
    // thread only).
    unsigned batchInFlight = 0;
    unsigned batchesSent = 0;
    // The runs whose calls went to the page, newest last, each numbered from 1 (main thread
    // only): a command that replaces one tells the page, before the command returns, to
    // drop its calls still on their way.
    struct Run {
        std::stop_token stop;
        unsigned number = 0;
    };
    std::deque<Run> runsSent;
    std::thread::id mainThread = std::this_thread::get_id();  // the view's own thread

    static gpointer hold(const Ref& state) { return new Ref(state); }
    static const Ref& held(gpointer data) { return *static_cast<Ref*>(data); }
    static void release(gpointer data) { delete static_cast<Ref*>(data); }
    static void releaseClosure(gpointer data, GClosure*) { release(data); }

    static void handleRequest(WebKitURISchemeRequest* request, gpointer data) {
        State* state = held(data).get();
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* origin =
            headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        // Only the catalogue's own pages may drive the program.
        if (origin != nullptr && state->owner != nullptr && state->origin == origin &&
            state->owner->onPageCommand) {
            const PageCommandCall call =
                parsePageCommandQuery(webkit_uri_scheme_request_get_uri(request));
            state->owner->onPageCommand(call.function, call.args);
        }
        const std::string withdrawn = state->newestWithdrawnRun();
        g_autoptr(GInputStream) body = g_memory_input_stream_new_from_data(
            g_strdup(withdrawn.c_str()), static_cast<gssize>(withdrawn.size()), g_free);
        g_autoptr(WebKitURISchemeResponse) response =
            webkit_uri_scheme_response_new(body, static_cast<gint64>(withdrawn.size()));
        webkit_uri_scheme_response_set_content_type(response, "text/plain");
        SoupMessageHeaders* answer = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        if (origin != nullptr) {
            soup_message_headers_append(answer, "Access-Control-Allow-Origin", origin);
        }
        webkit_uri_scheme_response_set_http_headers(response, answer);
        webkit_uri_scheme_request_finish_with_response(request, response);
    }

    static void viewDestroyed(GtkWidget*, gpointer data) { held(data)->view = nullptr; }

    // A batch that went to the page before a new document came may never be answered: the
    // page it ran in is gone before its function's promise reports back. The next batch
    // waits for nothing then, or the new page would get no call ever.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_COMMITTED) {
            const Ref& state = held(data);
            state->batchInFlight = 0;
            drain(state);
        }
    }

    // Queued calls go to the page in batches of many calls each: one round trip to the web
    // process per batch, not per call. A batch is data for the one constant function body
    // (page_calls.js), never script source of its own: the web process gets one source
    // however many batches a long list takes, not a new one to parse and keep for each.
    // The page runs each call on its own, so one that throws does not stop the
    // ones after it. One batch is in flight at a time: the next goes when the page has run
    // the last, with what has gathered meanwhile, so that a long list does not flood the
    // page with batches and keep it from drawing (or from its timers) until the last has
    // run.
    static void drainPageCalls(const Ref& state) {
        {
            std::lock_guard guard(state->queueLock);
            state->drainPending = false;
        }
        drain(state);
    }

    struct SentBatch {
        Ref state;
        unsigned number = 0;
    };

    static void batchRun(GObject* source, GAsyncResult* result, gpointer data) {
        g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
        const std::unique_ptr<SentBatch> sent(static_cast<SentBatch*>(data));
        // An answer that comes after a new document came is of no batch still waited for.
        if (sent->state->batchInFlight == sent->number) {
            sent->state->batchInFlight = 0;
            drain(sent->state);
        }
    }

    // A call as an entry of a batch, [run, call]: a call of a run (numbered from 1) asks the
    // page first whether its run still stands; 0 is no run.
    std::string guarded(const QueuedCall& call) {
        if (!call.stop.stop_possible()) {
            return "[0," + call.call + "]";
        }
        if (runsSent.empty() || runsSent.back().stop != call.stop) {
            const unsigned number = runsSent.empty() ? 1 : runsSent.back().number + 1;
            runsSent.push_back({call.stop, number});
            if (runsSent.size() > kRunsRemembered) {
                runsSent.pop_front();
            }
        }
        return "[" + std::to_string(runsSent.back().number) + "," + call.call + "]";
    }

    // The number of the newest run whose calls went to the page and that has been stopped
    // since; empty when there is none.
    std::string newestWithdrawnRun() const {
        for (auto run = runsSent.rbegin(); run != runsSent.rend(); ++run) {
            if (run->stop.stop_requested()) {
                return std::to_string(run->number);
            }
        }
        return {};
    }

    static void drain(const Ref& state) {
        if (state->batchInFlight) {
            return;  // its answer drains again
        }
        std::string batch;
        {
            std::lock_guard guard(state->queueLock);
            for (size_t inBatch = 0; inBatch < kCallsPerBatch && !state->pageCalls.empty();) {
                QueuedCall& call = state->pageCalls.front();
                if (!call.stop.stop_requested()) {
                    batch += (batch.empty() ? "[" : ",") + state->guarded(call);
                    ++inBatch;
                }
                state->pageCalls.pop_front();
            }
        }
        if (batch.empty() || state->view == nullptr) {
            return;
        }
        batch += "]";
        // The JSON text is UTF-8 whatever the files' names (quoteScriptText), as a GVariant
        // string must be.
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "calls", g_variant_new_string(batch.c_str()));
        g_variant_builder_add(&arguments, "{sv}", "runGuard", g_variant_new_string(kRunGuard));
        GVariant* argumentsValue = g_variant_ref_sink(g_variant_builder_end(&arguments));
        state->batchInFlight = ++state->batchesSent;
        webkit_web_view_call_async_javascript_function(
            state->view, state->callsBody.c_str(), static_cast<gssize>(state->callsBody.size()),
            argumentsValue, nullptr, nullptr, nullptr, batchRun,
            new SentBatch{state, state->batchInFlight});
        g_variant_unref(argumentsValue);
    }
};

PageBridge::PageBridge(std::string origin) : state_(std::make_shared<State>()) {
    state_->pageWorldScript = pageScript("page_world.js", {names::kPageFunction, kRunGuard});
    state_->bridgeWorldScript = pageScript("bridge_world.js", {kBridgeScheme});
    state_->callsBody = pageScriptText("page_calls.js");
    state_->origin = std::move(origin);
    state_->owner = this;
}

// From now on the scheme's requests no longer reach this object; calls on their way hold
// the state themselves.
PageBridge::~PageBridge() {
    state_->owner = nullptr;
}

void PageBridge::addTo(WebKitWebContext* context, WebKitUserContentManager* scripts) {
    webkit_web_context_register_uri_scheme(context, kBridgeScheme, State::handleRequest,
                                           State::hold(state_), State::release);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);

    g_autoptr(WebKitUserScript) pageWorld = webkit_user_script_new(
        state_->pageWorldScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    g_autoptr(WebKitUserScript) bridgeWorld = webkit_user_script_new_for_world(
        state_->bridgeWorldScript.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, pageWorld);
    webkit_user_content_manager_add_script(scripts, bridgeWorld);
}

void PageBridge::connectView(WebKitWebView* view) {
    state_->view = view;
    g_signal_connect_data(view, "destroy", G_CALLBACK(State::viewDestroyed), State::hold(state_),
                          State::releaseClosure, GConnectFlags(0));
    g_signal_connect_data(view, "load-changed", G_CALLBACK(State::loadChanged), State::hold(state_),
                          State::releaseClosure, GConnectFlags(0));
}

void PageBridge::RunPageCall(const std::string& function, const std::vector<std::string>& args,
                             std::stop_token stop) {
    State::QueuedCall call{buildPageCall(function, args), std::move(stop)};
    // On the main thread the call goes to the page shown now, after those queued before it.
    if (std::this_thread::get_id() == state_->mainThread) {
        {
            std::lock_guard guard(state_->queueLock);
            state_->pageCalls.push_back(std::move(call));
        }
        State::drain(state_);
        return;
    }
    std::lock_guard guard(state_->queueLock);
    state_->pageCalls.push_back(std::move(call));
    // Other threads go through the main loop: WebKit may only be called from the main thread.
    if (!state_->drainPending) {
        state_->drainPending = true;
        forms::runOnMainThread([state = state_] { State::drainPageCalls(state); });
    }
}

}  // namespace zandrel::shell
