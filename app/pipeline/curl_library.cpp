#include "app/pipeline/curl_library.h"

#include "common/shared_library.h"

namespace zandrel::pipeline {
namespace {

// The build names the library it was compiled against (ZANDREL_CURL_SONAME). Never
// unloaded: libcurl's global state lives as long as the process.
bool bind(void* handle, CurlLibrary& library) {
    decltype(&curl_global_init) globalInit = nullptr;
    return bindFunction(handle, "curl_global_init", globalInit) &&
           bindFunction(handle, "curl_easy_init", library.easyInit) &&
           bindFunction(handle, "curl_easy_setopt", library.easySetopt) &&
           bindFunction(handle, "curl_easy_perform", library.easyPerform) &&
           bindFunction(handle, "curl_easy_getinfo", library.easyGetinfo) &&
           bindFunction(handle, "curl_easy_cleanup", library.easyCleanup) &&
           bindFunction(handle, "curl_slist_append", library.slistAppend) &&
           bindFunction(handle, "curl_slist_free_all", library.slistFreeAll) &&
           bindFunction(handle, "curl_url", library.url) &&
           bindFunction(handle, "curl_url_set", library.urlSet) &&
           bindFunction(handle, "curl_url_get", library.urlGet) &&
           bindFunction(handle, "curl_url_cleanup", library.urlCleanup) &&
           bindFunction(handle, "curl_free", library.free) &&
           globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    static const CurlLibrary* const loaded =
        loadFunctionTable<CurlLibrary>(ZANDREL_CURL_SONAME, "downloads are unavailable", bind);
    return loaded;
}

}  // namespace zandrel::pipeline
