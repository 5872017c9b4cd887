// The progress of a pass over all pairs, cut into pieces that threads take as they come free.
// A pass that is told (the caller decides, from the size of the data alone) tells the hook 0
// when it begins, then the fraction done at most once per hundredth as the calling thread
// finishes its pieces, and 1 when it is whole: the hook hears every pass's beginning and end
// whichever thread takes which piece. The hook runs on the calling thread alone (a front end's
// hook may call into its interpreter); a false answer stops the pass at the next piece.
#pragma once

#include <atomic>
#include <functional>

#include "numeric/errors.h"

namespace varisp {

// Told the fraction of a pass done (0 to 1); false: stop the run.
using PassTick = std::function<bool(double fraction)>;

class PassProgress {
public:
    // On the calling thread, before the pass: told 0 when the pass is told.
    PassProgress(const PassTick& tick, int pieces, bool told)
        : tick_(told && tick ? &tick : nullptr), pieces_(pieces > 0 ? pieces : 1) {
        if (tick_ != nullptr && !(*tick_)(0.0)) stop_.store(true);
    }
    // Whether the rest of the pass is to be skipped (any thread).
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // After a piece; thread 0 is the calling thread, the only one that tells the hook.
    void piece_done(int thread) {
        const int done = done_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (thread != 0 || tick_ == nullptr || stopped() || done >= pieces_) return;   // the end: finish
        const double fraction = double(done) / double(pieces_);
        if (fraction < told_ + 0.01) return;
        told_ = fraction;
        if (!(*tick_)(fraction)) stop_.store(true);
    }
    // After the pass, on the calling thread: the hook told 1, and RunStopped when it asked to
    // stop.
    void finish() {
        if (!stopped() && tick_ != nullptr && !(*tick_)(1.0)) stop_.store(true);
        if (stopped()) throw RunStopped();
    }

private:
    const PassTick* tick_;   // null: the pass tells nothing
    int pieces_;
    double told_ = 0.0;   // read and written by thread 0 alone
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
};

}   // namespace varisp
