/*
 * Switches one thread to UTF-8 and back with uselocale, leaving the process locale and other
 * threads alone, so a Utf8ThreadLocale must be destroyed on the thread that made it.
 */
#include "common/utf8_locale.h"

#include <langinfo.h>

#include <cstring>

namespace zandrel {

locale_t utf8Locale() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return utf8;
}

Utf8ThreadLocale::Utf8ThreadLocale() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0 && utf8Locale() != locale_t{}) {
        previous_ = uselocale(utf8Locale());
        switched_ = true;
    }
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
    if (switched_) {
        uselocale(previous_);
    }
}

}  // namespace zandrel
