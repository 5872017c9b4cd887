// The processes a console run is shared by: this one alone, or the ranks of an MPI job (the
// program built with VARISP_MPI). Each rank evaluates its block of the permutations; rank 0
// alone speaks and writes.
#pragma once

#include <string>
#include <vector>

#include "varisp.h"

namespace varisp {

class Job {
public:
    // Joins the job (MPI_Init where built with MPI); leaves it when destroyed.
    Job(int& argc, char**& argv);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    int rank() const { return rank_; }
    int ranks() const { return ranks_; }
    bool lead() const { return rank_ == 0; }

    // Rank 0's seed on every rank.
    int common_seed(int seed) const;

    // Whether every rank is ready to start the work: one collective step before it, where a
    // rank that refuses the run (kind 1 a fatal error, 2 an option or file refusal, with its
    // message) ends every rank at once, with no exchange after it. Every rank gets the first
    // refusing rank (-1: none) and its kind; rank 0 also its message.
    struct Verdict {
        int rank = -1, kind = 0;
        std::string message;
    };
    Verdict agree(int kind, const std::string& message);

    // The library's share of a run, its exchange counted: once per rank and run.
    Share share();
    // For a run that ends without the library's exchange (no tests, or a failure before
    // them): the same collective step, so that no rank waits for this one. Rank 0 gets the
    // others' failures: the first of them is thrown as FatalError. Does nothing once the
    // exchange took place or with one process.
    void finish(bool failed, const std::string& message);

private:
    std::vector<Exchange> exchange(const Exchange& mine);
    int rank_ = 0, ranks_ = 1;
    bool exchanged_ = false;
};

}   // namespace varisp
