// Arbitrary bytes as the registry store file: parsing must not crash, and what it keeps
// must survive being written and read again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry_store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using zandrel::platform::registry_detail::StoreContent;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string written = StoreContent::parse(text).format();
    if (StoreContent::parse(written).format() != written) {
        std::abort();
    }
    return 0;
}
