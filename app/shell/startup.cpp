#include "app/shell/startup.h"

#include <chrono>

#include "app/shell/page_bridge.h"
#include "common/names.h"
#include "platform/special_folders.h"
#include "platform/user_dirs.h"

namespace zandrel::shell {
namespace {
rg_QiDongLei* current = nullptr;
// Where the view points when the bundled catalogue cannot start: an address that nothing
// can answer, so the view shows its load error.
constexpr const char* kNoCatalogue = "http://127.0.0.1:0/";
// A recovery restores the store in seconds; this only bounds a login start's wait.
constexpr auto kRecoveryWait = std::chrono::minutes(2);
}  // namespace

rg_QiDongLei::rg_QiDongLei(std::string programFolder)
    : programFolder_(std::move(programFolder)), window_(programFolder_) {
    current = this;
}

rg_QiDongLei::~rg_QiDongLei() {
    // The view outlives the protocol it hands page commands to.
    if (window_.view() != nullptr) {
        window_.view()->bridge().onPageCommand = nullptr;
    }
    current = nullptr;
}

rg_QiDongLei* rg_QiDongLei::instance() {
    return current;
}

bool rg_QiDongLei::start(bool atLogin) {
    functions_ = bindFunctionTable(programFolder_);

    using platform::SingleInstanceLock;
    const std::string runtimeDir = platform::UserDirs::fromEnvironment().runtimeDir;
    std::error_code ec;
    lock_ = SingleInstanceLock::acquire(runtimeDir, names::kSingleInstanceName, ec);
    if (!lock_ && !ec && atLogin &&
        SingleInstanceLock::isHeld(runtimeDir, names::kRecoveryRunningName)) {
        lock_ = SingleInstanceLock::acquireWithin(runtimeDir, names::kSingleInstanceName,
                                                  kRecoveryWait, ec);
    }
    // Another holder ends us; a lock that cannot be made at all leaves us unguarded.
    if (!lock_ && !ec) {
        return false;
    }

    if (!forms::initToolkit()) {
        throw StartupError(-1, "无法连接到桌面显示");
    }
    // The built-in address names the bundled catalogue: this program's own server, on the
    // port the kernel gave it, and never whatever else answers on a loopback port.
    CatalogueAddress& address = window_.address();
    if (address.isDefault()) {
        const LocalCatalogue::Options options =
            LocalCatalogue::forProgramFolder(programFolder_, address.loginDomain);
        if (catalogue_.start(options)) {
            address.base = catalogue_.base();
            address.key = catalogue_.key();
            address.keyHosts = {"127.0.0.1", options.loginHost};
            if (!catalogue_.browserPage().empty()) {
                address.browserAddress = "file://" + catalogue_.browserPage();
            }
        } else {
            address.base = kNoCatalogue;
        }
    }
    connectPipeline();
    window_.handlers.releaseSingleInstance = [this] {
        if (lock_) {
            lock_->release();
        }
    };
    window_.form().onDestroyed = [] { forms::Form::quitMainLoop(); };
    window_.create();
    if (!window_.form().exists()) {
        return false;
    }
    connectPage();
    return true;
}

void rg_QiDongLei::run() {
    forms::Form::runMainLoop();
}

// The pipeline's workers reach the window only through the main loop, and only while the
// window exists.
void rg_QiDongLei::connectPipeline() {
    rg_WoDeZhuChuangKou& w = window_;
    const auto onWindow = [&w](std::function<void(rg_WoDeZhuChuangKou&)> work) {
        forms::runOnMainThread([&w, work = std::move(work)] {
            if (w.form().exists()) {
                work(w);
            }
        });
    };
    pipeline::PipelineContext context;
    context.programFolder = programFolder_;
    context.catalogueAddress = w.address().base;
    const platform::UserDirs dirs = platform::UserDirs::fromEnvironment();
    context.systemFontsFolder = platform::SpecialFolders::forUser(dirs).systemFonts;
    context.sessionFonts = {dirs.runtimeDir, dirs.configHome, dirs.cacheHome};
    context.kxgetzitiname = functions_.kxgetzitiname;
    context.meijuziti = functions_.meijuziti;
    context.setProgress = [onWindow](int position) {
        onWindow([position](rg_WoDeZhuChuangKou& window) { window.setProgress(position); });
    };
    context.showProgress = [onWindow] {
        onWindow([](rg_WoDeZhuChuangKou& window) { window.showProgressBar(); });
    };
    // The answers go through the view's queue, which any thread may use.
    context.events.fontListed = [&w](const std::string& faceName, const std::string& path,
                                     std::stop_token run) {
        w.answers().fontRow(faceName, path, std::move(run));
    };
    context.events.fontDeleted = [&w](bool deleted, const std::string& token) {
        w.answers().deletionResult(deleted, token);
    };
    pipeline_ = std::make_unique<pipeline::rg_KXZiTiChuLiLei>(std::move(context));

    pipeline::rg_KXZiTiChuLiLei& fonts = *pipeline_;
    w.handlers.waitForWorkers = [&fonts] {
        fonts.stopWorkers();
        fonts.waitForWorkers();
    };
}

// The page's commands reach the protocol, and through it the window and the pipeline.
void rg_QiDongLei::connectPage() {
    protocol_ = std::make_unique<PageProtocol>(window_, PageProtocol::fontWorkOf(*pipeline_));
    window_.view()->bridge().onPageCommand = [protocol = protocol_.get()](
                                                 const std::string& function,
                                                 const std::vector<std::string>& args) {
        protocol->DispatchPageCommand(function, args);
    };
}

}  // namespace zandrel::shell
