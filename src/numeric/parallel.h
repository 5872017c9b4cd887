// A fixed contiguous split of items over threads; one thread is a plain loop.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace varisp {

// All hardware threads, capped by VARISP_THREADS=N when set to a positive number.
inline int thread_count() {
    int n = int(std::thread::hardware_concurrency());
    if (n < 1) n = 1;
    if (const char* cap = std::getenv("VARISP_THREADS")) {
        const long v = std::strtol(cap, nullptr, 10);
        if (v >= 1 && v < n) n = int(v);
    }
    return n;
}

// fn(item, thread) for item = 0..n_items-1; thread t takes items [t*n/T, (t+1)*n/T).
template <class F>
void parallel_for(int n_threads, int n_items, F&& fn) {
    if (n_threads <= 1 || n_items < 2) {
        for (int i = 0; i < n_items; ++i) fn(i, 0);
        return;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < n_threads; ++t) {
        pool.emplace_back([&fn, t, n_threads, n_items] {
            const int lo = int(std::int64_t(t) * n_items / n_threads);
            const int hi = int(std::int64_t(t + 1) * n_items / n_threads);
            for (int i = lo; i < hi; ++i) fn(i, t);
        });
    }
    for (auto& th : pool) th.join();
}

}   // namespace varisp
