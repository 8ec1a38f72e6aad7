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
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::optional<Result>> results;
        std::vector<std::exception_ptr> failures;
        size_t next = 0;      // the first item no thread has taken
        size_t consumed = 0;  // items handed to consume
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
                shared.changed.wait(guard, [&] {
                    return shared.stopped || shared.next >= count ||
                           shared.next < shared.consumed + ahead;
                });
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
            {
                const std::lock_guard guard(shared.lock);
                shared.results[item] = std::move(result);
                shared.failures[item] = failure;
            }
            shared.changed.notify_all();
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
            shared.changed.notify_all();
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
            {
                std::unique_lock guard(shared.lock);
                shared.changed.wait(guard, [&] {
                    return shared.results[i].has_value() || shared.failures[i] != nullptr;
                });
                result = std::move(shared.results[i]);
                shared.results[i].reset();
                failure = shared.failures[i];
                shared.consumed = i + 1;
            }
            shared.changed.notify_all();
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
