// Loaded into the catalogue view's web process (webkit_web_context_set_web_extensions_directory).
// When a page's document has loaded, the page it replaced is gone or put away for going
// back: a full collection then frees what that page's script made (a list of every font of
// the store, the catalogue's cards). Left to itself the engine runs a full collection only
// once the heap has grown well past the last one, so each visit's garbage stayed on top of
// the next visit's list, and the process's memory swung by a third of it from visit to
// visit. The collection takes 5 to 10 ms with 10,000 store fonts, about 20 ms with 50,000.

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

// Exported by JavaScriptCore with its other C functions, but declared only in its private
// header: a full, synchronous collection, what the engine's own "collect now" runs.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

void documentLoaded(WebKitWebPage* page, gpointer) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(context);
}

void pageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "document-loaded", G_CALLBACK(documentLoaded), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
