// Whether a run is to stop: a front end's hook (which looks for the user's interrupt) asked
// on the thread that called the library, as often as the passes over the pairs and the
// permutations come to a point where they can stop, so that a stop asked is a stop within a
// small part of a second; the other threads read its answer.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "numeric/errors.h"

namespace varisp {

class StopPoll {
public:
    StopPoll() = default;   // never stops
    // go_on (may be empty) answers false to stop the run; made on the calling thread.
    explicit StopPoll(const std::function<bool()>& go_on)
        : go_on_(go_on ? &go_on : nullptr), caller_(std::this_thread::get_id()) {}
    StopPoll(const StopPoll&) = delete;
    StopPoll& operator=(const StopPoll&) = delete;

    // Whether the run is to stop; on the calling thread the hook is asked first (a hook that
    // throws stops the run, and check() throws its exception).
    bool poll() {
        if (go_on_ != nullptr && !stopped() && std::this_thread::get_id() == caller_) {
            try {
                if (!(*go_on_)()) stop_.store(true);
            } catch (...) {
                thrown_ = std::current_exception();
                stop_.store(true);
            }
        }
        return stopped();
    }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // On the calling thread, after the work that polled: RunStopped (or the hook's exception)
    // when the run is to stop.
    void check() const {
        if (thrown_) std::rethrow_exception(thrown_);
        if (stopped()) throw RunStopped();
    }

private:
    const std::function<bool()>* go_on_ = nullptr;
    std::thread::id caller_;
    std::atomic<bool> stop_{false};
    std::exception_ptr thrown_;
};

// A pass's point where it can stop: true (stop) when poll is given and says so.
inline bool stop_asked(StopPoll* poll) { return poll != nullptr && poll->poll(); }

}   // namespace varisp
