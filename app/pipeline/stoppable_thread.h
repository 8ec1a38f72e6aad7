#pragma once

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace zandrel::pipeline {

// One worker thread at a time, and a stop request that holds for good: it reaches the
// running work through its stop token and keeps any later run from starting. Destruction
// stops and waits. Not locked itself: its owner calls start() under its own lock.
class StoppableThread {
public:
    using Work = std::function<void(std::stop_token stop)>;

    StoppableThread() = default;
    ~StoppableThread() { stop_.request_stop(); }  // the thread member joins after this
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    // Collects the last run's thread (which must be ending) and runs the work on a new one.
    // False, and nothing done, after a stop request or when no thread can be started.
    bool start(Work work);
    bool stopRequested() const { return stop_.stop_requested(); }
    // Any thread, without the owner's lock.
    void requestStop() { stop_.request_stop(); }
    // Returns when the running work has ended: takes its thread under the owner's lock and
    // joins it outside, so that the work can take the lock meanwhile.
    void wait(std::mutex& ownerLock);

private:
    // One source for every run, not the thread's own: a stop must also reach a thread that
    // wait() has taken and is joining.
    std::stop_source stop_;
    std::jthread thread_;
};

}  // namespace zandrel::pipeline
