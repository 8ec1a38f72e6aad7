/*
 * Replaces a worker thread only after joining the previous one, and gives each run a token of the
 * same stop source.
 */
#include "app/pipeline/stoppable_thread.h"

#include <system_error>
#include <utility>

namespace zandrel::pipeline {

bool StoppableThread::start(Work work) {
    if (stop_.stop_requested()) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    try {
        thread_ = std::jthread([work = std::move(work), stop = stop_.get_token()] { work(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StoppableThread::wait(std::mutex& ownerLock) {
    std::jthread running;
    {
        const std::lock_guard guard(ownerLock);
        // After the move the guard is released first and running joins on leaving the function; a
        // second call finds no thread and returns at once.
        running = std::move(thread_);
    }
}

}  // namespace zandrel::pipeline
