#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fontlib/lumcore.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {

// lumcore.so of the program folder under test, bound by name as its callers bind it.
struct LumcoreLibrary {
    lumcore_kxgetzitiname_fn kxgetzitiname = nullptr;
    lumcore_meijuziti_fn meijuziti = nullptr;
    lumcore_jieya_fn jieya = nullptr;
    lumcore_shuchu_fn shuchu = nullptr;
    lumcore_zitianzhuang_fn zitianzhuang = nullptr;

    // Loaded once and kept, as lumvane keeps it.
    static const LumcoreLibrary& get();
};

// A result as callers read it: null counts as empty.
inline std::string text(const char* result) {
    return result != nullptr ? result : "";
}

// Copies a file; the copy is writable whatever the source's mode.
void copyFile(const std::string& from, const std::string& to);

// Every test: its own XDG folders, and no display, so no window waits for a click.
class LumcoreTest : public ::testing::Test {
protected:
    LumcoreTest();

    const LumcoreLibrary& lumcore = LumcoreLibrary::get();
    TempXdg xdg;
};

}  // namespace zandrel::test
