#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/pipeline/pipeline_context.h"
#include "tests/support/temp_xdg.h"

namespace zandrel::test {

// An event of the pipeline: its name (fontListed, fontDeleted) and its texts.
struct EventRecord {
    std::string event;
    std::vector<std::string> args;
    std::stop_token stop;  // raised: the page answer is dropped if it has not gone yet
    bool operator==(const EventRecord& other) const {
        return event == other.event && args == other.args;
    }
};

struct ProgressRecord {
    int position;
    long thread;  // kernel thread id of the caller
};

// An installed program folder of its own (lumload, lumcore.so, lumcorert.so from the build,
// the work folder and the store) in private XDG folders, a "system fonts" folder, and the
// hooks of the pipeline recorded.
class PipelineHarness {
public:
    PipelineHarness();
    ~PipelineHarness();  // waits for the lumload runs it caused
    PipelineHarness(const PipelineHarness&) = delete;
    PipelineHarness& operator=(const PipelineHarness&) = delete;

    // The pipeline's settings, with the helper library of the build and recording hooks.
    pipeline::PipelineContext context(std::chrono::seconds stallLimit = std::chrono::seconds(60));

    const TempXdg& xdg() const { return xdg_; }
    const std::string& programFolder() const { return programFolder_; }
    const std::string& systemFonts() const { return systemFonts_; }
    std::string workPath(const std::string& name) const;
    // A file of the test data copied into the work folder under name; its path there.
    std::string copyToWork(const std::string& testDataName, const std::string& name) const;
    std::string storePath(const std::string& name) const;

    // Runs inside every event, on the caller's thread, before it is recorded.
    void onEvent(std::function<void(const EventRecord&)> hook);
    std::vector<EventRecord> events() const;
    std::vector<ProgressRecord> progress() const;
    int showCount() const;

    // Entry names of a folder, sorted.
    static std::set<std::string> entries(const std::string& folder);
    // Files below a folder, relative to it, sorted.
    static std::set<std::string> filesBelow(const std::string& folder);
    // Returns when every lumload started from this program folder has ended.
    void waitForActivation() const;
    // The files that a fresh fc-list shows from this session's font table, by the paths
    // they stand for.
    std::set<std::string> activatedFiles() const;

private:
    void record(const EventRecord& event);

    TempXdg xdg_;
    std::string programFolder_;
    std::string systemFonts_;
    mutable std::mutex lock_;
    std::function<void(const EventRecord&)> eventHook_;
    std::vector<EventRecord> events_;
    std::vector<ProgressRecord> progress_;
    int shown_ = 0;
};

}  // namespace zandrel::test
