#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace zandrel::pipeline {

// One worker thread at a time: a start while a run is in progress is ignored.
class WorkerSlot {
public:
    using Work = std::function<void(const std::atomic<bool>& stop)>;

    WorkerSlot() = default;
    ~WorkerSlot();  // stops and waits
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

    // Runs the work on a thread of its own. False, and nothing done, while a run is in
    // progress, after a stop request, or when no thread can be started.
    bool start(Work work);
    // Raised for good: the work sees it, and no run starts any more.
    void requestStop();
    // Returns when the running work has ended.
    void wait();

private:
    std::mutex lock_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
};

}  // namespace zandrel::pipeline
