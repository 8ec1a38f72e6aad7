// Arbitrary bytes as a font file for the face-name reader: it must neither crash nor read
// out of bounds, and whatever it answers must be UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fontlib/face_name.h"
#include "fontlib/text_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zandrel::fontlib::MemorySource source({data, size});
    const std::string name = zandrel::fontlib::faceNameOf(source);
    if (zandrel::fontlib::validUtf8(name) != name) {
        std::abort();
    }
    return 0;
}
