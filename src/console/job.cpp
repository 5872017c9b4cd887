#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/job.h"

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

Job::Verdict Job::agree(int kind, const std::string& message) {
    // The kinds to every rank, the messages to rank 0.
    std::vector<int> kinds(static_cast<std::size_t>(ranks_));
    MPI_Allgather(&kind, 1, MPI_INT, kinds.data(), 1, MPI_INT, MPI_COMM_WORLD);
    Verdict v;
    for (int r = 0; r < ranks_ && v.rank < 0; ++r) {
        if (kinds[std::size_t(r)] != 0) v.rank = r, v.kind = kinds[std::size_t(r)];
    }
    if (v.rank < 0) return v;
    exchanged_ = true;   // no rank takes part in another step
    if (v.rank == 0) {
        v.message = message;
        return v;
    }
    int size = rank_ == v.rank ? int(message.size()) : 0;
    MPI_Bcast(&size, 1, MPI_INT, v.rank, MPI_COMM_WORLD);
    std::string text = rank_ == v.rank ? message : std::string(std::size_t(size), '\0');
    MPI_Bcast(text.data(), size, MPI_CHAR, v.rank, MPI_COMM_WORLD);
    v.message = text;
    return v;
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
    // The digest goes as two halves of 32 bits.
    int header[4] = {mine.failed || !fits ? 1 : 0, int(fits ? size : too_large.size()),
                     int(std::uint32_t(mine.digest)), int(std::uint32_t(mine.digest >> 32))};
    std::vector<int> headers(lead() ? 4 * std::size_t(ranks_) : 0);
    MPI_Gather(header, 4, MPI_INT, headers.data(), 4, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<int> counts, displacements;
    int total = 0;
    for (int r = 0; r < ranks_ && lead(); ++r) {
        counts.push_back(headers[4 * std::size_t(r) + 1]);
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
        sent.failed = headers[4 * std::size_t(r)] != 0;
        sent.digest = std::uint64_t(std::uint32_t(headers[4 * std::size_t(r) + 2])) |
                      std::uint64_t(std::uint32_t(headers[4 * std::size_t(r) + 3])) << 32;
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

Job::Verdict Job::agree(int kind, const std::string& message) {
    if (kind == 0) return {};
    exchanged_ = true;
    return {0, kind, message};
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
