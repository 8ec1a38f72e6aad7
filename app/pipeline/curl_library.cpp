/*
 * Loads libcurl while the program runs and gives out its functions as one table of pointers. A
 * library that is absent, lacks a function or does not start does not end the program: the reason
 * goes to standard error and callers get a null pointer, which they have to test. curlLibrary() is
 * the way in, and load() does its work behind it once.
 */
#include "app/pipeline/curl_library.h"

#include <cstdio>

#include "common/shared_library.h"

namespace zandrel::pipeline {
namespace {

// Never unloaded: libcurl's global state lives as long as the process.
const CurlLibrary* load() {
    // The build names the library it was compiled against (ZANDREL_CURL_SONAME).
    void* handle = openLibraryForGood(ZANDREL_CURL_SONAME);
    if (handle == nullptr) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: %s\n", dlerror());
        return nullptr;
    }
    static CurlLibrary library{};
    decltype(&curl_global_init) globalInit = nullptr;
    // The chain stops at the first function that is not found, so the dlerror() text below speaks
    // of that one.
    const bool bound = bindFunction(handle, "curl_global_init", globalInit) &&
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
                       bindFunction(handle, "curl_free", library.free);
    if (!bound) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: %s lacks %s\n",
                     ZANDREL_CURL_SONAME, dlerror());
        return nullptr;
    }
    // Has to succeed before the other functions are used, so the table is given out only after it.
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::fprintf(stderr, "zandrel: downloads are unavailable: libcurl did not start\n");
        return nullptr;
    }
    return &library;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    // A local static is set up once even when several threads arrive together. A failure is
    // remembered too: no second attempt follows.
    static const CurlLibrary* const loaded = load();
    return loaded;
}

}  // namespace zandrel::pipeline
