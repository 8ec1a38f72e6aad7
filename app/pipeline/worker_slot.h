#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>

#include "app/pipeline/stoppable_thread.h"

namespace zandrel::pipeline {

// One worker thread at a time: a start while a run is in progress is ignored.
class WorkerSlot {
public:
    using Work = StoppableThread::Work;

    // Runs the work on a thread of its own. False, and nothing done, while a run is in
    // progress, after a stop request, or when no thread can be started.
    bool start(Work work);
    // Raised for good: the work sees it, and no run starts any more.
    void requestStop() { thread_.requestStop(); }
    // Returns when the running work has ended.
    void wait() { thread_.wait(lock_); }

private:
    std::mutex lock_;
    std::atomic<bool> running_{false};
    StoppableThread thread_;  // last: stops and joins before the rest goes
};

}  // namespace zandrel::pipeline
