#include "app/shell/binding_table.h"

#include "common/path_join.h"
#include "common/shared_library.h"

namespace zandrel::shell {
namespace {

struct Row {
    const char* library;  // empty: the library of the row before
    const char* exportName;
    void** target;
};

std::string format(const char* pattern, const std::string& first, const std::string& second = {}) {
    std::string text = pattern;
    // Each value replaces the first %s still left, so the order of the values matters; with one
    // value, the empty second finds no %s and changes nothing.
    for (const std::string* value : {&first, &second}) {
        const auto at = text.find("%s");
        if (at != std::string::npos) {
            text.replace(at, 2, *value);
        }
    }
    return text;
}

// The program folder's copy wins over anything the system's search would find.
void* loadLibrary(const std::string& programFolder, const std::string& name) {
    if (void* handle = openLibraryForGood(joinPath(programFolder, name).c_str())) {
        return handle;
    }
    return openLibraryForGood(name.c_str());
}

}  // namespace

BoundFunctions bindFunctionTable(const std::string& programFolder) {
    BoundFunctions bound;
    const Row rows[] = {
        {"lumcore.so", "kxgetzitiname", reinterpret_cast<void**>(&bound.kxgetzitiname)},
        {"", "meijuziti", reinterpret_cast<void**>(&bound.meijuziti)},
    };
    void* handle = nullptr;
    std::string library;
    for (const Row& row : rows) {
        if (row.library[0] != '\0') {
            library = row.library;
            handle = loadLibrary(programFolder, library);
            if (handle == nullptr) {
                throw StartupError(
                    -1, format("载入运行时所需要的外部动态链接库文件\"%s\"失败!", library));
            }
        }
        if (!bindFunction(handle, row.exportName, *row.target)) {
            throw StartupError(-1, format("在外部动态链接库\"%s\"中未找到所需要的输出函数\"%s\"!",
                                          library, row.exportName));
        }
    }
    return bound;
}

}  // namespace zandrel::shell
