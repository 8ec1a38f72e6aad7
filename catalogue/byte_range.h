#pragma once

#include <cstdint>
#include <string_view>

namespace zandrel::catalogue {

// What a Range request header asks of a file of a known size.
struct RangeAnswer {
    enum class Kind {
        Whole,          // no usable single range: send the whole file with 200
        Partial,        // send [first, first + length) with 206
        Unsatisfiable,  // the range starts at or past the end: 416
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Reads one "bytes=" range: "a-b", "a-" or the suffix "-n"; an end past the file is cut
// to the file, as resumed downloads ask up to a fixed bound. A missing, ill-formed or
// multiple range is ignored, which a server may do. Blanks count only around the whole
// header, and an offset must fit a signed 64-bit number.
RangeAnswer interpretRange(std::string_view header, std::uint64_t size);

}  // namespace zandrel::catalogue
