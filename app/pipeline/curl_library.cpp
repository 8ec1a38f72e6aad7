#include "app/pipeline/curl_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace zandrel::pipeline {
namespace {

template <typename Function>
bool bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

// Never unloaded: libcurl's global state lives as long as the process.
const CurlLibrary* load() {
    // The build names the library it was compiled against (ZANDREL_CURL_SONAME).
    void* handle = dlopen(ZANDREL_CURL_SONAME, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: %s\n", dlerror());
        return nullptr;
    }
    static CurlLibrary library{};
    decltype(&curl_global_init) globalInit = nullptr;
    const bool bound = bind(handle, "curl_global_init", globalInit) &&
                       bind(handle, "curl_easy_init", library.easyInit) &&
                       bind(handle, "curl_easy_setopt", library.easySetopt) &&
                       bind(handle, "curl_easy_perform", library.easyPerform) &&
                       bind(handle, "curl_easy_getinfo", library.easyGetinfo) &&
                       bind(handle, "curl_easy_cleanup", library.easyCleanup) &&
                       bind(handle, "curl_slist_append", library.slistAppend) &&
                       bind(handle, "curl_slist_free_all", library.slistFreeAll) &&
                       bind(handle, "curl_url", library.url) &&
                       bind(handle, "curl_url_set", library.urlSet) &&
                       bind(handle, "curl_url_get", library.urlGet) &&
                       bind(handle, "curl_url_cleanup", library.urlCleanup) &&
                       bind(handle, "curl_free", library.free);
    if (!bound) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: %s lacks %s\n",
                     ZANDREL_CURL_SONAME, dlerror());
        return nullptr;
    }
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: libcurl did not start\n");
        return nullptr;
    }
    return &library;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    static const CurlLibrary* const loaded = load();
    return loaded;
}

}  // namespace zandrel::pipeline
