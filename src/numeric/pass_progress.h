// The progress of a pass over all pairs, cut into pieces that threads take as they come free.
// A pass that is told (the caller decides, from the size of the data alone) tells the hook 0
// when it begins, then the fraction done at most once per hundredth as the calling thread
// finishes its pieces, and 1 when it is whole: the hook hears every pass's beginning and end
// whichever thread takes which piece. The hook runs on the calling thread alone (a front end's
// hook may call into its interpreter); a false answer stops the pass at the next piece. The
// run's stop poll is asked after every piece of the calling thread, told or not.
#pragma once

#include <atomic>
#include <functional>

#include "numeric/errors.h"
#include "numeric/stop_poll.h"

namespace varisp {

// What a pass tells and asks: told(fraction done, 0 to 1), false to stop the run; and the run's
// stop poll. Either may be empty.
struct PassTick {
    std::function<bool(double fraction)> told;
    StopPoll* stop = nullptr;
};

class PassProgress {
public:
    // On the calling thread, before the pass: told 0 when the pass is told.
    PassProgress(const PassTick& tick, int pieces, bool told)
        : tick_(tick), tells_(told && bool(tick.told)), pieces_(pieces > 0 ? pieces : 1) {
        if (tells_ && !tick_.told(0.0)) stop_.store(true);
    }
    // Whether the rest of the pass is to be skipped (any thread).
    bool stopped() const {
        return stop_.load(std::memory_order_relaxed) || (tick_.stop != nullptr && tick_.stop->stopped());
    }
    // After a piece; thread 0 is the calling thread, the only one that tells the hook.
    void piece_done(int thread) {
        const int done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (thread != 0 || stop_asked(tick_.stop) || !tells_ || stopped() || done >= pieces_) return;
        const double fraction = double(done) / double(pieces_);
        if (fraction < told_ + 0.01) return;   // the end is told by finish
        told_ = fraction;
        if (!tick_.told(fraction)) stop_.store(true);
    }
    // After the pass, on the calling thread: the hook told 1, and RunStopped when the hook or
    // the poll asked to stop.
    void finish() {
        if (!stopped() && tells_ && !tick_.told(1.0)) stop_.store(true);
        if (tick_.stop != nullptr) tick_.stop->check();
        if (stopped()) throw RunStopped();
    }

private:
    const PassTick& tick_;
    bool tells_;
    int pieces_;
    double told_ = 0.0;   // read and written by thread 0 alone
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
};

}   // namespace varisp
