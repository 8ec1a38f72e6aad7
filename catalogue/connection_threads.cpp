#include "catalogue/connection_threads.h"

#include <system_error>
#include <thread>

namespace zandrel::catalogue {

ConnectionThreads::~ConnectionThreads() {
    shutdown();
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    std::unique_lock guard(lock_);
    if (running_ >= limit_) {
        waiting_.push_back(std::move(fn));
        return;
    }
    ++running_;
    guard.unlock();
    try {
        std::thread(&ConnectionThreads::run, this, std::move(fn)).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the connection waits for one that ends.
        guard.lock();
        --running_;
        waiting_.push_back(std::move(fn));
        if (running_ == 0) {
            // Nobody would pick it up: handle it here rather than leak the socket.
            std::function<void()> next = std::move(waiting_.front());
            waiting_.pop_front();
            guard.unlock();
            next();
        }
    }
}

void ConnectionThreads::run(std::function<void()> fn) {
    while (fn) {
        fn();
        std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            --running_;
            done_.notify_all();
            return;
        }
        fn = std::move(waiting_.front());
        waiting_.pop_front();
    }
}

void ConnectionThreads::shutdown() {
    std::unique_lock guard(lock_);
    done_.wait(guard, [this] { return running_ == 0 && waiting_.empty(); });
}

}  // namespace zandrel::catalogue
