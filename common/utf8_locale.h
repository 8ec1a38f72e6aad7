#pragma once

#include <locale.h>

namespace zandrel {

// C.UTF-8, loaded once; null when the system lacks it.
locale_t utf8Locale();

// Gives the calling thread a UTF-8 character set while it lives, when its locale has
// another one: libarchive converts entry names to that set, and loses those it cannot
// convert, whatever locale the process (or a host process of lumcore.so) runs in.
class Utf8ThreadLocale {
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

private:
    locale_t previous_{};
    bool switched_ = false;
};

}  // namespace zandrel
