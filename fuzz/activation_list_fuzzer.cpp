// Arbitrary bytes as lumload's activation list and command line: reading and splitting
// must not crash, the text read is the file up to its first zero byte, and the items
// joined again give that text back.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "activator/list_file.h"
#include "common/inside_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char pattern[] = "/tmp/zandrel-fuzz-list-XXXXXX";
        return std::string(mkdtemp(pattern)) + "/12345ABCDEF.kxlis";
    }();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    const std::string text = zandrel::activator::readListText(path);
    if (text != bytes.substr(0, bytes.find('\0'))) {
        abort();
    }
    // Each separator ends an item; a non-empty rest is the last one.
    std::string joined;
    bool first = true;
    for (const std::string& item : zandrel::activator::splitList(text)) {
        if (item.find("||") != std::string::npos) {
            abort();
        }
        joined += (first ? "" : "||") + item;
        first = false;
    }
    if (text != joined && text != joined + "||") {
        abort();
    }
    const std::string name = zandrel::activator::listFileName(bytes);
    if (zandrel::isBareFileName(name) &&
        (name.find('/') != std::string::npos || name == "." || name == "..")) {
        abort();
    }
    return 0;
}
