#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zandrel::catalogue {

// httplib's task queue with one thread per connection. httplib holds a worker for as long
// as a connection stays open, so a fixed pool lets a few hundred idle sockets starve every
// real request; here each connection gets a thread of its own at once, up to a limit far
// beyond what a browser opens, and idle ones end with the server's read timeout.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> fn) override;
    // Waits until every connection has been handled.
    void shutdown() override;

private:
    void run(std::function<void()> fn);

    const std::size_t limit_;
    std::mutex lock_;
    std::condition_variable done_;
    std::deque<std::function<void()>> waiting_;  // beyond the limit
    std::size_t running_ = 0;
};

}  // namespace zandrel::catalogue
