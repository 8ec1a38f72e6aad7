#pragma once

#include <string>
#include <string_view>

namespace zandrel {

// The name an archive entry is written under, from the bytes the archive stores for it.
// Archives made on Chinese Windows store names in code page 936 without a UTF-8 mark, and
// Windows tools read them so: a name that is valid UTF-8 stays as it is, any other is read
// as GB18030 (a superset of code page 936); a name that does not decode there either keeps
// its bytes. Then every "\" becomes "/": Windows tools separate folders with either (a
// 0x5C byte that is the trail byte of a code page 936 character is no separator: the name
// is decoded first). And every "|" becomes U+FF5C "｜": font lists join paths with "|",
// and no name made on Windows can hold one.
std::string entryNameOnDisk(std::string_view stored);

}  // namespace zandrel
