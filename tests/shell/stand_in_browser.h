#pragma once

#include <glib.h>

#include <cstdio>
#include <string>

#include "common/program_folder.h"
#include "common/tree_delete.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {

// The desktop's default web browser, replaced by a script that notes each address it is
// asked to open. GLib reads the user folders once per process, so it goes where GLib looks,
// which may be below an earlier test's removed root: that root goes again afterwards.
class StandInBrowser {
public:
    explicit StandInBrowser(const TempXdg& xdg) : record_(xdg.root() + "/opened"), xdg_(xdg) {
        const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
        g_mkdir_with_parents(applications.c_str(), 0755);
        g_mkdir_with_parents(g_get_user_config_dir(), 0755);
        desktopFile_ = applications + "/zandrel-test-browser.desktop";
        mimeFile_ = std::string(g_get_user_config_dir()) + "/mimeapps.list";
        writeFile(desktopFile_,
                  "[Desktop Entry]\nType=Application\nName=Test browser\n"
                  "Exec=/bin/sh -c 'echo \"$1\" >> " +
                      record_ +
                      "' sh %u\n"
                      "MimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n");
        writeFile(mimeFile_,
                  "[Default Applications]\n"
                  "x-scheme-handler/http=zandrel-test-browser.desktop\n"
                  "x-scheme-handler/https=zandrel-test-browser.desktop\n"
                  "text/html=zandrel-test-browser.desktop\n");
    }
    ~StandInBrowser() {
        std::remove(desktopFile_.c_str());
        std::remove(mimeFile_.c_str());
        const std::string glibRoot = folderOf(std::string(g_get_user_data_dir()));
        if (glibRoot != xdg_.root() + "/") {
            deleteTree(glibRoot);
        }
    }
    std::string opened() const { return readFile(record_); }

private:
    std::string record_;
    const TempXdg& xdg_;
    std::string desktopFile_;
    std::string mimeFile_;
};

}  // namespace zandrel::test
