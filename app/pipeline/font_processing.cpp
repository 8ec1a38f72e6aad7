#include "app/pipeline/font_processing.h"

#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "app/pipeline/archive_address.h"
#include "app/pipeline/archive_download.h"
#include "app/pipeline/archive_extraction.h"
#include "app/pipeline/curl_library.h"
#include "app/pipeline/font_deletion.h"
#include "app/pipeline/font_installation.h"
#include "app/pipeline/font_inventory.h"
#include "common/inside_path.h"
#include "platform/session_fonts.h"

namespace zandrel::pipeline {

// The parameter is already moved from when store_ is set, so store_ reads the member, which is
// declared and therefore initialised first.
rg_KXZiTiChuLiLei::rg_KXZiTiChuLiLei(PipelineContext context)
    : context_(std::move(context)),
      store_{context_.programFolder},
      downloads_([this](const DownloadRecord& record, std::stop_token stop) {
          DownloadQueueItem(record, std::move(stop));
      }) {}

void rg_KXZiTiChuLiLei::QueueFontDownload(const std::string& url, const std::string& /*extra*/) {
    const std::string complete = completeArchiveAddress(context_.catalogueAddress, url);
    const std::string fileName = archiveFileName(url);
    if (complete.empty() || !isBareFileName(fileName)) {
        return;
    }
    downloads_.add({complete, fileName, store_.workPath(fileName)});
}

void rg_KXZiTiChuLiLei::expectDownload() {
    if (!downloadExpected_.exchange(true)) {
        libraryLoad_.start([](std::stop_token) { curlLibrary(); });
    }
}

void rg_KXZiTiChuLiLei::DownloadQueueItem(const DownloadRecord& record, std::stop_token stop) {
    context_.showProgress();
    const DownloadResult result = downloadArchive(
        record.url, record.targetPath, {context_.stallLimit, context_.setProgress}, stop);
    // Reset before the result is looked at, so that a failed transfer does not leave the bar part
    // of the way.
    context_.setProgress(0);
    if (result != DownloadResult::Complete) {
        return;
    }
    const Installation installation =
        installFontArchive(store_, context_.meijuziti, record.targetPath, std::move(stop));
    context_.setProgress(0);
    // A complete archive that does not extract would only fail again: the next request
    // for its name fetches it afresh. A stopped one is finished by the next request.
    if (installation != Installation::Stopped) {
        discardDownload(record.targetPath);
    }
}

void rg_KXZiTiChuLiLei::InstallFontArchive(const std::string& archivePath) {
    // The default stop token has no source and never reports a stop, so this installation is not
    // cut short by stopWorkers.
    installFontArchive(store_, context_.meijuziti, archivePath);
}

std::string rg_KXZiTiChuLiLei::ExtractArchive(const std::string& archivePath) const {
    return extractArchive(archivePath);
}

namespace {

// A deleted file leaves the session table at once, every reference of it: an entry left
// behind would show programs a family whose file is gone.
void withdrawFromSession(const platform::SessionFontRoots& roots, const std::string& file) {
    platform::SessionFontTable table(roots);
    std::error_code ec;
    bool withdrawn = false;
    while (table.remove(file, ec)) {
        withdrawn = true;
    }
    if (withdrawn) {
        table.makeVisible(ec);
    }
}

}  // namespace

bool rg_KXZiTiChuLiLei::startFontInventory(const std::string& category) {
    InventorySources sources{context_.systemFontsFolder, store_.storeFolder(),
                             context_.kxgetzitiname, context_.events.fontListed};
    return inventory_.start([sources = std::move(sources), category](std::stop_token stop) {
        listFonts(sources, category, std::move(stop));
    });
}

void rg_KXZiTiChuLiLei::deleteFontFile(const std::string& path, const std::string& token) {
    const std::optional<std::string> deleted =
        deleteFontInside(path, {context_.systemFontsFolder, store_.storeFolder()});
    if (deleted) {
        withdrawFromSession(context_.sessionFonts, *deleted);
    }
    context_.events.fontDeleted(deleted.has_value(), token);
}

void rg_KXZiTiChuLiLei::stopWorkers() {
    downloads_.requestStop();
    inventory_.requestStop();
    libraryLoad_.requestStop();
}

void rg_KXZiTiChuLiLei::waitForWorkers() {
    downloads_.wait();
    inventory_.wait();
    libraryLoad_.wait();
}

}  // namespace zandrel::pipeline
