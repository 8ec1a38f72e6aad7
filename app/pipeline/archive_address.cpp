#include "app/pipeline/archive_address.h"

#include <memory>

#include "app/pipeline/curl_library.h"
#include "common/percent_encoding.h"

namespace zandrel::pipeline {
namespace {

using UrlPtr = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Only spaces are escaped: whatever else the page wrote (its own escapes among it) stays.
bool keptInAddress(char c) {
    return c != ' ';
}

}  // namespace

std::string completeArchiveAddress(const std::string& catalogueAddress,
                                   const std::string& address) {
    const CurlLibrary* curl = curlLibrary();
    if (curl == nullptr) {
        return {};
    }
    const UrlPtr url(curl->url(), curl->urlCleanup);
    if (!url) {
        return {};
    }
    // Without a usable base only absolute addresses can be read.
    curl->urlSet(url.get(), CURLUPART_URL, catalogueAddress.c_str(), 0);
    if (curl->urlSet(url.get(), CURLUPART_URL, percentEncode(address, keptInAddress).c_str(), 0) !=
        CURLUE_OK) {
        return {};
    }
    char* complete = nullptr;
    if (curl->urlGet(url.get(), CURLUPART_URL, &complete, 0) != CURLUE_OK) {
        return {};
    }
    std::string result = complete;
    curl->free(complete);
    return result;
}

std::string archiveFileName(const std::string& address) {
    if (address.size() < 2) {
        return address;
    }
    // The search starts one character before the last, so a closing separator is kept: "x/a/"
    // gives "a/". The size test above keeps the subtraction from wrapping.
    const size_t separator = address.find_last_of("/\\:", address.size() - 2);
    return separator == std::string::npos ? address : address.substr(separator + 1);
}

}  // namespace zandrel::pipeline
