#include "app/shell/startup.h"

#include "common/names.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {
rg_QiDongLei* current = nullptr;
}  // namespace

rg_QiDongLei::rg_QiDongLei(std::string programFolder)
    : programFolder_(std::move(programFolder)), window_(programFolder_) {
    current = this;
}

rg_QiDongLei::~rg_QiDongLei() { current = nullptr; }

rg_QiDongLei* rg_QiDongLei::instance() { return current; }

bool rg_QiDongLei::Start() {
    functions_ = bindFunctionTable(programFolder_);

    std::error_code ec;
    lock_ = platform::SingleInstanceLock::acquire(platform::UserDirs::fromEnvironment().runtimeDir,
                                                  names::kSingleInstanceName, ec);
    // Another holder ends us; a lock that cannot be made at all leaves us unguarded.
    if (!lock_ && !ec) {
        return false;
    }

    if (!forms::initToolkit()) {
        throw StartupError(-1, "无法连接到桌面显示");
    }
    // The bundled catalogue serves the built-in address unless something answers there.
    const CatalogueAddress& address = window_.address();
    if (address.isDefault()) {
        catalogue_.start(LocalCatalogue::forProgramFolder(programFolder_, address.loginDomain));
    }
    window_.handlers.releaseSingleInstance = [this] {
        if (lock_) {
            lock_->release();
        }
    };
    window_.form().onDestroyed = [] { forms::Form::quitMainLoop(); };
    window_.Create();
    return window_.form().exists();
}

void rg_QiDongLei::Run() { forms::Form::runMainLoop(); }

}  // namespace zandrel::shell
