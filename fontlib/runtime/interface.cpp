// The entry point of lumcorert.so, the only symbol it exports.

#include "fontlib/runtime/result_slots.h"
#include "fontlib/runtime_interface.h"

namespace {

constexpr LumcoreRuntime kInterface = {
    zandrel::fontlib::kRuntimeVersion,
    zandrel::fontlib::runtime::keepResult,
    zandrel::fontlib::runtime::releaseResults,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LumcoreRuntime* lumcorert_interface() {
    return &kInterface;
}
