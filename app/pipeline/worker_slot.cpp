#include "app/pipeline/worker_slot.h"

#include <system_error>
#include <utility>

namespace zandrel::pipeline {

WorkerSlot::~WorkerSlot() {
    requestStop();
    wait();
}

bool WorkerSlot::start(Work work) {
    const std::lock_guard guard(lock_);
    if (running_ || stop_) {
        return false;
    }
    // The last run has ended; only its thread is left to collect.
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = true;
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            work(stop_);
            running_ = false;
        });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void WorkerSlot::requestStop() {
    stop_ = true;
}

void WorkerSlot::wait() {
    std::thread running;
    {
        const std::lock_guard guard(lock_);
        running = std::move(thread_);
    }
    if (running.joinable()) {
        running.join();
    }
}

}  // namespace zandrel::pipeline
