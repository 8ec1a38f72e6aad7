/*
 * Starts work under a lock, raising the old run's stop source first and giving each run a fresh
 * one, so stopping one run leaves the next untouched.
 */
#include "app/pipeline/worker_slot.h"

#include <utility>

namespace zandrel::pipeline {

bool WorkerSlot::start(Work work) {
    const std::lock_guard guard(lock_);
    if (thread_.stopRequested()) {
        return false;
    }
    run_.request_stop();  // the thread's start joins it
    run_ = std::stop_source();
    return thread_.start([work = std::move(work), run = run_](std::stop_token forGood) mutable {
        // Links the thread's permanent stop to this run's token, the only one the work sees.
        const std::stop_callback forward(forGood, [&run] { run.request_stop(); });
        work(run.get_token());
    });
}

}  // namespace zandrel::pipeline
