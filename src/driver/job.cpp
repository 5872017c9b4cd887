#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "driver/job.h"

#include <climits>
#include <cstring>
#include <string>

#if VARISP_MPI
#include <mpi.h>
#endif

namespace varisp {

#if VARISP_MPI

Job::Job(int& argc, char**& argv) {
    MPI_Init(&argc, &argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks_);
}

Job::~Job() { MPI_Finalize(); }

int Job::common_seed(int seed) const {
    MPI_Bcast(&seed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return seed;
}

int Job::all_agree(bool ready) {
    int mine = ready ? ranks_ : rank_, first = 0;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    if (first == ranks_) return -1;
    exchanged_ = true;   // no rank takes part in another step
    return first;
}

// One gather of every rank's header (failed, bytes), then one of the bytes: a failed rank's
// message or the bits of its permuted values.
std::vector<Exchange> Job::exchange(const Exchange& mine) {
    exchanged_ = true;
    if (ranks_ == 1) return {mine};
    const std::size_t size = mine.failed ? mine.message.size() : mine.values.size() * sizeof(float);
    const char* bytes = mine.failed ? mine.message.data() : reinterpret_cast<const char*>(mine.values.data());
    // Rank 0 receives every rank's bytes in one buffer of at most 2 GiB: a share too large
    // for it goes as a failure instead.
    const std::string too_large =
        "\nThe permutations of one process exceed what one message holds: run the job with more processes";
    const bool fits = size <= std::size_t(INT_MAX / ranks_);
    if (!fits) bytes = too_large.data();
    int header[2] = {mine.failed || !fits ? 1 : 0, int(fits ? size : too_large.size())};
    std::vector<int> headers(lead() ? 2 * std::size_t(ranks_) : 0);
    MPI_Gather(header, 2, MPI_INT, headers.data(), 2, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<int> counts, displacements;
    int total = 0;
    for (int r = 0; r < ranks_ && lead(); ++r) {
        counts.push_back(headers[2 * std::size_t(r) + 1]);
        displacements.push_back(total);
        total += counts.back();
    }
    std::vector<char> received(static_cast<std::size_t>(total));
    MPI_Gatherv(bytes, header[1], MPI_BYTE, received.data(), counts.data(), displacements.data(), MPI_BYTE, 0,
                MPI_COMM_WORLD);
    if (!lead()) return {};
    std::vector<Exchange> all(static_cast<std::size_t>(ranks_));
    for (int r = 0; r < ranks_; ++r) {
        Exchange& sent = all[std::size_t(r)];
        const char* from = received.data() + displacements[std::size_t(r)];
        const auto n = std::size_t(counts[std::size_t(r)]);
        sent.failed = headers[2 * std::size_t(r)] != 0;
        if (sent.failed) {
            sent.message.assign(from, n);
        } else {
            sent.values.resize(n / sizeof(float));
            if (n > 0) std::memcpy(sent.values.data(), from, n);
        }
    }
    return all;
}

#else   // a job of one process

Job::Job(int&, char**&) {}

Job::~Job() = default;

int Job::common_seed(int seed) const { return seed; }

int Job::all_agree(bool ready) {
    if (!ready) exchanged_ = true;
    return ready ? -1 : 0;
}

std::vector<Exchange> Job::exchange(const Exchange& mine) {
    exchanged_ = true;
    return {mine};
}

#endif

Share Job::share() {
    return Share{rank_, ranks_, [this](const Exchange& mine) { return exchange(mine); }};
}

void Job::finish(bool failed, const std::string& message) {
    if (exchanged_ || ranks_ == 1) return;
    const std::vector<Exchange> all = exchange(Exchange{failed, message, {}});
    if (!lead() || failed) return;   // rank 0's own failure is shown by its caller
    for (const Exchange& sent : all) {
        if (sent.failed) throw FatalError(sent.message);
    }
}

}   // namespace varisp
