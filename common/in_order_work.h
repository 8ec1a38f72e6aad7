#pragma once

// Items worked on by several threads at once and taken in their order: reading the face
// names of many files, where each file is work of its own that mostly waits for the disk.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace zandrel {

// Runs produce(i) for every i below count on up to `workers` threads of its own and hands
// each result to consume(i, result) on the calling thread, in the order of i, as soon as it
// and all before it are done. The threads run at most `ahead` items past the one consumed
// last, so a slow consumer keeps few results waiting. consume returns false to stop: no
// further item is started, and the call returns once the started ones are done. An
// exception from produce reaches the caller when its item's turn comes. With no thread to
// spare (workers 0, or none can be started) the caller produces each item itself.
template <typename Produce, typename Consume>
void forEachInOrder(size_t count, unsigned workers, size_t ahead, Produce&& produce,
                    Consume&& consume) {
    using Result = std::invoke_result_t<Produce&, size_t>;
    constexpr size_t kNobody = static_cast<size_t>(-1);
    // Each side is woken only when the other has something for it: the caller when the
    // item it waits for is done, one thread when the caller makes room for one more item,
    // all of them when it stops.
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::condition_variable room;
        std::vector<std::optional<Result>> results;
        std::vector<std::exception_ptr> failures;
        size_t next = 0;           // the first item no thread has taken
        size_t consumed = 0;       // items handed to consume
        size_t awaited = kNobody;  // the item the caller waits for
        size_t waitingForRoom = 0;
        bool stopped = false;
    } shared;
    shared.results.resize(count);
    shared.failures.resize(count);
    ahead = std::max<size_t>(ahead, 1);

    const auto work = [&] {
        for (;;) {
            size_t item = 0;
            {
                std::unique_lock guard(shared.lock);
                while (!shared.stopped && shared.next < count &&
                       shared.next >= shared.consumed + ahead) {
                    ++shared.waitingForRoom;
                    shared.room.wait(guard);
                    --shared.waitingForRoom;
                }
                if (shared.stopped || shared.next >= count) {
                    return;
                }
                item = shared.next++;
            }
            std::optional<Result> result;
            std::exception_ptr failure;
            try {
                result.emplace(produce(item));
            } catch (...) {
                failure = std::current_exception();
            }
            bool awaited = false;
            {
                const std::lock_guard guard(shared.lock);
                shared.results[item] = std::move(result);
                shared.failures[item] = failure;
                awaited = shared.awaited == item;
            }
            if (awaited) {
                shared.done.notify_one();
            }
        }
    };

    std::vector<std::jthread> helpers;
    // Declared after the helpers, so that on any way out they are told to stop before the
    // vector joins them.
    struct StopOnExit {
        Shared& shared;
        ~StopOnExit() {
            {
                const std::lock_guard guard(shared.lock);
                shared.stopped = true;
            }
            shared.room.notify_all();
        }
    } stopOnExit{shared};
    for (size_t i = 0; i < std::min<size_t>(workers, count); ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the ones started share the work
        }
    }

    for (size_t i = 0; i < count; ++i) {
        std::optional<Result> result;
        if (helpers.empty()) {
            result.emplace(produce(i));
        } else {
            std::exception_ptr failure;
            bool makesRoom = false;
            {
                std::unique_lock guard(shared.lock);
                while (!shared.results[i] && shared.failures[i] == nullptr) {
                    shared.awaited = i;
                    shared.done.wait(guard);
                }
                shared.awaited = kNobody;
                result = std::move(shared.results[i]);
                shared.results[i].reset();
                failure = shared.failures[i];
                shared.consumed = i + 1;
                makesRoom = shared.waitingForRoom > 0;
            }
            if (makesRoom) {
                shared.room.notify_one();  // room for one more item: waking all would herd
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
        if (!consume(i, std::move(*result))) {
            return;
        }
    }
}

}  // namespace zandrel
