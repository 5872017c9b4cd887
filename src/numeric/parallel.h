// Items spread over threads as they come free; one thread is a plain loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "numeric/errors.h"

namespace varisp {

// The hardware threads of the machine (at least 1).
inline int hardware_threads() {
    const int n = int(std::thread::hardware_concurrency());
    return n < 1 ? 1 : n;
}

// The cap VARISP_THREADS=N sets: N when it is a whole number from 1 on, 0 when the variable
// is not set, -1 when it holds something else (which caps nothing).
inline long thread_cap() {
    const char* cap = std::getenv("VARISP_THREADS");
    if (cap == nullptr) return 0;
    char* end = nullptr;
    const long v = std::strtol(cap, &end, 10);
    return end != cap && *end == '\0' && v >= 1 ? v : -1;
}

// All hardware threads, capped by VARISP_THREADS=N when set to a whole number from 1 on.
inline int thread_count() {
    const int n = hardware_threads();
    const long cap = thread_cap();
    return cap >= 1 && cap < n ? int(cap) : n;
}

// Starts a thread running work(t); the default spawn of parallel_for. Tests pass one that
// fails, as the system does when it has no thread left to give.
struct SpawnThread {
    template <class W>
    std::thread operator()(W&& work, int t) const {
        return std::thread(std::forward<W>(work), t);
    }
};

// The threads that parallel_for has started from the calling thread, over that thread's life
// (the calling thread itself, thread 0 of every call, is not counted): what a test reads to
// know that a pass kept to the threads it was given.
inline long& threads_started_here() {
    thread_local long started = 0;
    return started;
}

// fn(item, thread) once for every item = 0..n_items-1, on threads 0..n_threads-1; each
// thread takes the next item as soon as it is free, so a thread slowed down by the machine
// does less. Which thread computes an item must not change its result. A thread that cannot
// be started ends the call, after the started ones have stopped, with FatalError; an item
// that throws (out of memory, say) ends it with that exception, on the calling thread, once
// every thread has stopped.
template <class F, class Spawn = SpawnThread>
void parallel_for(int n_threads, int n_items, F&& fn, Spawn spawn = {}) {
    if (n_threads <= 1 || n_items < 2) {
        for (int i = 0; i < n_items; ++i) fn(i, 0);
        return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex thrown_lock;
    std::exception_ptr thrown;
    const auto work = [&](int t) {
        try {
            for (int i; !failed.load(std::memory_order_relaxed) &&
                        (i = next.fetch_add(1, std::memory_order_relaxed)) < n_items;)
                fn(i, t);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(thrown_lock);
            if (!thrown) thrown = std::current_exception();
            failed.store(true);
        }
    };
    std::vector<std::thread> pool;
    std::string failure;
    for (int t = 1; t < n_threads && failure.empty(); ++t) {
        try {
            pool.push_back(spawn(work, t));
            ++threads_started_here();
        } catch (const std::system_error& error) {
            failure = error.what();
            failed.store(true);
        }
    }
    if (failure.empty()) work(0);   // the calling thread is thread 0
    for (auto& th : pool) th.join();
    if (thrown) std::rethrow_exception(thrown);
    if (!failure.empty()) {
        throw FatalError("\ncannot start " + std::to_string(n_threads) + " threads (" + failure +
                         "): ask for fewer threads");
    }
}

}   // namespace varisp
