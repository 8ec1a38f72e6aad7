#include "app/pipeline/worker_slot.h"

#include <utility>

namespace zandrel::pipeline {

bool WorkerSlot::start(Work work) {
    const std::lock_guard guard(lock_);
    if (running_) {
        return false;
    }
    running_ = true;
    const bool started = thread_.start([this, work = std::move(work)](std::stop_token stop) {
        work(stop);
        running_ = false;
    });
    if (!started) {
        running_ = false;
    }
    return started;
}

}  // namespace zandrel::pipeline
