#pragma once

#include <atomic>
#include <string>

#include "app/pipeline/download_queue.h"
#include "app/pipeline/pipeline_context.h"
#include "app/pipeline/worker_slot.h"
#include "common/font_store.h"

namespace zandrel::pipeline {

// The font pipeline of lumvane: downloads, installation, inventory and deletion. One per
// main window; its destruction stops and waits for its workers.
class rg_KXZiTiChuLiLei {
public:
    explicit rg_KXZiTiChuLiLei(PipelineContext context);
    rg_KXZiTiChuLiLei(const rg_KXZiTiChuLiLei&) = delete;
    rg_KXZiTiChuLiLei& operator=(const rg_KXZiTiChuLiLei&) = delete;

    // "nzian": queues the archive; the download thread makes the progress bar visible,
    // fetches the archive into the work folder and installs it. Returns at once. extra is
    // not used.
    void QueueFontDownload(const std::string& url, const std::string& extra);
    // "zhunbeixiazai": a download comes soon (the catalogue prepares its archive first), so
    // libcurl is loaded now, once, on a thread of its own rather than by the main thread at
    // "nzian". Returns at once.
    void expectDownload();

    // Installs an archive of the work folder (on the download thread).
    void InstallFontArchive(const std::string& archivePath);
    // The archive's extraction folder with its contents, or "解压失败".
    std::string ExtractArchive(const std::string& archivePath) const;

    // "zitiguanli": lists a category's files to the page on the inventory thread. A run
    // in progress ends after the file it is at and its rows still on their way are
    // dropped, so the page that asked last gets its category whole. False after
    // stopWorkers().
    bool startFontInventory(const std::string& category);
    // "delziti": deletes a font file of the system fonts folder or the store, then tells
    // fontDeleted whether it went, with the token. Runs to its end.
    void deleteFontFile(const std::string& path, const std::string& token);

    // At close: the running transfer ends, a running installation ends after the file it
    // is writing (keeping its archive for the next request), queued downloads are dropped,
    // the inventory ends after its current file, and no new work starts.
    void stopWorkers();
    // Returns when the download batch, the inventory run and a load of libcurl have ended.
    void waitForWorkers();

private:
    void DownloadQueueItem(const DownloadRecord& record, std::stop_token stop);

    const PipelineContext context_;
    const FontStore store_;
    std::atomic<bool> downloadExpected_{false};
    // Last, so that they stop before what their threads use goes.
    DownloadQueue downloads_;
    WorkerSlot inventory_;
    WorkerSlot libraryLoad_;
};

}  // namespace zandrel::pipeline
