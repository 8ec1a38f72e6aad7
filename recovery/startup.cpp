#include "recovery/startup.h"

#include "common/names.h"
#include "platform/single_instance.h"

namespace zandrel::recovery {

rg_QiDongLei::rg_QiDongLei(platform::UserDirs dirs, std::string executable)
    : dirs_(dirs), window_(std::move(dirs), std::move(executable)) {
    window_.SetCaption("Zandrel已装字体恢复程序");
}

bool rg_QiDongLei::Start() {
    std::error_code ec;
    const auto lock =
        platform::SingleInstanceLock::acquire(dirs_.runtimeDir, names::kSingleInstanceName, ec);
    // Another holder ends us; a lock that cannot be made at all leaves us unguarded.
    if (!lock && !ec) {
        return false;
    }
    window_.Create();
    return true;
}

}  // namespace zandrel::recovery
