// The progress of a pass over all pairs, cut into pieces that threads take as they come free:
// the hook is told the fraction done on the calling thread alone (a front end's hook may call
// into its interpreter), and a false answer stops the pass at the next piece.
#pragma once

#include <atomic>
#include <functional>

#include "numeric/errors.h"
#include "numeric/stop_poll.h"

namespace varisp {

// What a pass tells and asks: told(fraction done, 0 to 1), false to stop the run; and the run's
// stop poll, asked after every piece of the calling thread. Either may be empty.
struct PassTick {
    std::function<bool(double fraction)> told;
    StopPoll* stop = nullptr;
};

class PassProgress {
public:
    PassProgress(const PassTick& tick, int pieces) : tick_(tick), pieces_(pieces) {}
    // Whether the rest of the pass is to be skipped (any thread).
    bool stopped() const {
        return stop_.load(std::memory_order_relaxed) || (tick_.stop != nullptr && tick_.stop->stopped());
    }
    // After a piece; thread 0 is the calling thread, the only one that tells the hook.
    // Told at most once per hundredth of the pass, and at its last piece.
    void piece_done(int thread) {
        const int done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (thread != 0 || stop_asked(tick_.stop) || !tick_.told || stopped()) return;
        const double fraction = double(done) / double(pieces_ > 0 ? pieces_ : 1);
        if (fraction < told_ + 0.01 && done < pieces_) return;
        told_ = fraction;
        if (!tick_.told(fraction)) stop_.store(true);
    }
    // After the pass, on the calling thread: the hook told that it is whole (when the last
    // piece was another thread's), and RunStopped when the hook or the poll asked to stop.
    void finish() {
        if (!stopped() && tick_.told && told_ < 1.0 && !tick_.told(1.0)) stop_.store(true);
        if (tick_.stop != nullptr) tick_.stop->check();
        if (stopped()) throw RunStopped();
    }

private:
    const PassTick& tick_;
    int pieces_;
    double told_ = -1.0;   // read and written by thread 0 alone
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
};

}   // namespace varisp
