// Work cut into parts that run at once, one thread a part.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ormeau {

// How many parts large work is cut into: one a processor, four at most
// (beyond that the memory, not the processors, sets the pace).
inline std::size_t ParallelParts() {
    const std::size_t processors = std::thread::hardware_concurrency();
    return processors < 1 ? 1 : processors > 4 ? 4 : processors;
}

// Runs work(0) … work(parts - 1), each on a thread of its own but the first,
// which runs on the caller's; a part whose thread cannot be had runs on the
// caller's too, after the others have started. Returns once all have ended,
// raising the first part's exception that one raised.
template <typename Work>
void RunInParallel(std::size_t parts, const Work& work) {
    std::vector<std::exception_ptr> failed(parts);
    auto run = [&](std::size_t k) {
        try {
            work(k);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    for (; started < parts; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (parts > 0) run(0);
    for (std::size_t k = started; k < parts; ++k) run(k);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& f : failed) {
        if (f) std::rethrow_exception(f);
    }
}

// Runs `work` on a thread of its own while this one runs `meanwhile` every
// 15 ms (a window kept painted), until the work has ended; its exception is
// raised here. Without `meanwhile`, or without a thread, the work runs here.
template <typename Work>
void RunAside(const Work& work, const std::function<void()>& meanwhile) {
    if (!meanwhile) return work();
    std::exception_ptr failed;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread aside;
    try {
        aside = std::thread([&] {
            try {
                work();
            } catch (...) {
                failed = std::current_exception();
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
    } catch (const std::system_error&) {
        return work();
    }
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, std::chrono::milliseconds(15), [&] { return done; })) break;
        }
        meanwhile();
    }
    aside.join();
    if (failed) std::rethrow_exception(failed);
}

}  // namespace ormeau
