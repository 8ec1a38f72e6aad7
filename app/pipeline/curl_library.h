#pragma once

#include <curl/curl.h>

namespace zandrel::pipeline {

// libcurl, loaded at the first download: a program that never downloads never maps it, nor
// the TLS, directory and protocol libraries it brings along (about 4 MiB and 14 ms of every
// start).
struct CurlLibrary {
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_url) url;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_free) free;
};

// The library, loaded and initialised once for the process; nullptr when it cannot be loaded,
// which is said once on stderr.
const CurlLibrary* curlLibrary();

}  // namespace zandrel::pipeline
