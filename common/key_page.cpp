/*
 * Writes a small HTML page that posts the key to the origin as soon as it loads, and removes it
 * afterwards. writeKeyPage checks both texts, makes a fresh private folder and writes the page
 * there; the path it returns is what removeKeyPage needs to delete both.
 */
#include "common/key_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "common/files.h"

namespace zandrel {
namespace {

constexpr char kPageName[] = "/zandrel.html";

bool writePrivateFile(const std::string& path, const std::string& text) {
    // O_EXCL makes the open fail if the name already exists, symbolic links included.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return false;
    }
    const bool written = files::writeAll(fd.get(), text);
    // close comes first so that it runs even after a failed write.
    return fd.close() && written;
}

// Only the characters a key and an origin of ours are made of pass into the page.
bool isPlain(const std::string& text) {
    for (const char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == ':' || c == '/' || c == '.' || c == '-';
        if (!plain) {
            return false;
        }
    }
    return !text.empty();
}

}  // namespace

std::string writeKeyPage(const std::string& origin, const std::string& key) {
    if (!isPlain(origin) || !isPlain(key)) {
        return {};
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A runtime folder that is not an absolute path is ignored. mkdtemp fills in the X's in place
    // and creates the folder with mode 0700.
    std::string folder = std::string(runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp") +
                         "/zandrel-site-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        return {};
    }
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Zandrel</title></head>"
        "<body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
        origin + "/yaoshi\"><input type=\"hidden\" name=\"yaoshi\" value=\"" + key +
        "\"><button type=\"submit\">Zandrel</button></form></body></html>\n";
    const std::string path = folder + kPageName;
    if (!writePrivateFile(path, page)) {
        ::rmdir(folder.c_str());
        return {};
    }
    return path;
}

// The file goes first, since rmdir removes only an empty folder; cutting at the last slash gives
// that folder.
void removeKeyPage(const std::string& page) {
    if (!page.empty()) {
        ::unlink(page.c_str());
        ::rmdir(page.substr(0, page.rfind('/')).c_str());
    }
}

}  // namespace zandrel
