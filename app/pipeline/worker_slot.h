#pragma once

#include <functional>
#include <mutex>
#include <stop_token>

#include "app/pipeline/stoppable_thread.h"

namespace zandrel::pipeline {

// One worker thread at a time, and the newest run wins: a start while a run is in progress
// stops that run, waits until it has ended (after the step it is at) and starts the new one.
class WorkerSlot {
public:
    using Work = StoppableThread::Work;

    // Runs the work on a thread of its own; its stop token is raised when a later start
    // replaces it or at a stop request. False, and nothing done, after a stop request or
    // when no thread can be started.
    bool start(Work work);
    // Raised for good: the work sees it, and no run starts any more.
    void requestStop() { thread_.requestStop(); }
    // Returns when the running work has ended.
    void wait() { thread_.wait(lock_); }

private:
    std::mutex lock_;
    std::stop_source run_;    // the running work's own, under the lock
    StoppableThread thread_;  // last: stops and joins before the rest goes
};

}  // namespace zandrel::pipeline
