// Arbitrary bytes as the text arguments of a page call: the call must be valid JSON
// whatever the bytes (a broken one is dropped with every call batched beside it), and the page
// function must receive each text as the bridge reads it back: the UTF-16 form of its characters, a
// stray byte as the lone surrogate U+DC00 + byte.

#include <jsc/jsc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pipeline/utf8_text.h"
#include "app/shell/page_call.h"
#include "common/utf8.h"

namespace {

// The code units of the text as the page should hold them, as hex numbers with a comma
// after each; the arguments separated by "|".
std::string expectedUnits(const std::vector<std::string>& args) {
    std::string out;
    char unit[8];
    for (const std::string& arg : args) {
        for (const char32_t c : zandrel::pipeline::decodeUtf8(arg)) {
            if (c >= 0x10000) {
                std::snprintf(unit, sizeof unit, "%x,", 0xD800 + ((c - 0x10000) >> 10));
                out += unit;
                std::snprintf(unit, sizeof unit, "%x,", 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                std::snprintf(unit, sizeof unit, "%x,", static_cast<unsigned>(c));
            }
            out += unit;
        }
        out += "|";
    }
    return out;
}

JSCContext* context() {
    static JSCContext* made = [] {
        JSCContext* fresh = jsc_context_new();
        JSCValue* setup = jsc_context_evaluate(fresh, R"JS(
var got = null;
var vudiviv = {zitishow: function () { got = Array.prototype.slice.call(arguments); }};
function units() {
  return got.map(function (s) {
    var out = '';
    for (var i = 0; i < s.length; i++) out += s.charCodeAt(i).toString(16) + ',';
    return out + '|';
  }).join('');
}
)JS",
                                               -1);
        g_object_unref(setup);
        return fresh;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Two arguments, split where the input says, as a face name and a path.
    const size_t split = size > 0 ? data[0] % (size + 1) : 0;
    const std::vector<std::string> args = {bytes.substr(0, split), bytes.substr(split)};
    const std::string call = zandrel::shell::buildPageCall("vudiviv.zitishow", args);
    // A GVariant string carries it to the page: it must be UTF-8 whatever the bytes.
    if (!zandrel::isValidUtf8(call)) {
        std::fprintf(stderr, "call is not UTF-8: %s\n", call.c_str());
        std::abort();
    }
    // As the page's call function reads it: JSON text, a function's path and its texts.
    const std::string script = "got = null;\nvar call = JSON.parse(" +
                               zandrel::shell::quoteScriptText(call) +
                               ");\nvudiviv.zitishow.apply(vudiviv, call.slice(1));\nunits()";
    JSCContext* js = context();
    jsc_context_clear_exception(js);
    JSCValue* result = jsc_context_evaluate(js, script.data(), static_cast<gssize>(script.size()));
    if (jsc_context_get_exception(js) != nullptr) {
        std::fprintf(stderr, "script rejected: %s\n", call.c_str());
        std::abort();
    }
    gchar* units = jsc_value_to_string(result);
    if (units == nullptr || expectedUnits(args) != units) {
        std::fprintf(stderr, "page got %s\nexpected %s\n", units, expectedUnits(args).c_str());
        std::abort();
    }
    g_free(units);
    g_object_unref(result);
    return 0;
}
