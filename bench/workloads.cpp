// varisp_workloads [W1|W2|W3|all] [--reference-perms N] [--write W FILE]: runs the benchmark workloads end
// to end (reading, classes, observed statistics, permutation tests) and prints one table
// row per workload and engine: wall time of the permutation tests, pair-row visits per
// second per thread, and the peak resident memory of the whole run (each configuration
// runs in a child process, so its peak is its own).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "analysis/analysis.h"
#include "engines/specified/specified.h"
#include "numeric/parallel.h"
#include "numeric/random.h"
#include "synth.h"

using namespace varisp;

namespace {

struct Workload {
    const char* name;
    bench::SynthParams params;
    int nperm;
    bool by_type;
    int reference_perms;          // the literal form may run fewer (per-permutation figures)
    bool one_name = false;        // every individual named alike: the untyped twin of a typed file
    bool whole_program = false;   // too large for the specified engine: timed as a whole run only
};

// The data file of a workload: with one_name, the same individuals, coordinates and values
// with every name replaced by "A".
std::string data_file(const Workload& w) {
    std::string text = bench::synth_data_file(w.params);
    if (!w.one_name) return text;
    std::string out;
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size(); ++line) {
        const std::size_t end = text.find('\n', at) + 1;
        std::string row = text.substr(at, end - at);
        if (line >= 2 && row.rfind("END", 0) != 0) row = "A" + row.substr(row.find('\t'));
        out += row;
        at = end;
    }
    return out;
}

struct Result {
    double seconds = 0;
    double visits = 0;
};

// One configuration in this process: engine 0 the literal form, else the specified engine with that
// many threads. Returns the permutation tests' wall time and their pair-row visits.
Result run_configuration(const std::string& path, const Workload& w, int engine, int nperm) {
    const Dataset data = read_datafile(path);
    const ClassTable classes = distanceclasses(data);
    const Observation observed = analyse_observed(data, classes, w.by_type);
    const PermutationJob job{
        data, classes, observed.observed, *observed.tables, nperm, engine == 0 ? 1 : engine};
    Generator generator = seeded_generator(1);
    const auto start = std::chrono::steady_clock::now();
    const PermutedStatistics permstat =
        (engine == 0 ? permute_literal : permute_specified)(job, generator, Progress{});
    const auto stop = std::chrono::steady_clock::now();
    Result res;
    res.seconds = std::chrono::duration<double>(stop - start).count();
    const double pairs = double(data.nind) * (data.nind - 1) / 2;
    const int schemes = all_alone(data) ? 1 : 2;
    res.visits = pairs * (data.nvar - data.kfirst()) * nperm * schemes;
    return res;
}

void run_child(const std::string& path, const Workload& w, int engine, int nperm, int threads_label) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(stdout);   // the child must not print the parent's buffered text again
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Result res = run_configuration(path, w, engine, nperm);
        if (write(fds[1], &res, sizeof res) != sizeof res) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Result res;
    const bool got = read(fds[0], &res, sizeof res) == sizeof res;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!got) {
        std::printf("%-4s %-16s failed\n", w.name, engine == 0 ? "literal" : "specified");
        return;
    }
    const int threads = engine == 0 ? 1 : threads_label;
    std::printf("%-4s %-16s %7d %7d %12.2f %12.4f %14.3e %10.2f\n", w.name,
                engine == 0 ? "literal" : "specified", threads, nperm, res.seconds, res.seconds / nperm,
                res.visits / res.seconds / threads, double(usage.ru_maxrss) / 1048576.0);
    std::fflush(stdout);
}

}   // namespace

int main(int argc, char** argv) {
    std::string which = argc > 1 ? argv[1] : "all";
    int reference_override = -1;
    for (int a = 1; a + 1 < argc; ++a) {
        if (std::strcmp(argv[a], "--reference-perms") == 0) reference_override = std::atoi(argv[a + 1]);
    }
    const std::vector<Workload> workloads = {
        // W1: a few missing values, in three of the ten variables.
        {"W1", {1000, 800, 10, 10, false, 3, 0.01, 1}, 1000, false, 1000},
        {"W2", {600, 600, 4, 8, true, 1, 0.01, 2}, 1000, true, 1000},
        {"W3", {4999, 4999, 99, 20, false, 0, 0.0, 3}, 40, false, 1},
        // W4: 800 individuals of two names analysed by type, and W4u, the same data with one
        // name (the untyped twin): what the analyses by type cost on the same pairs.
        {"W4", {800, 800, 6, 8, true, 0, 0.0, 4}, 1000, true, 20},
        {"W4u", {800, 800, 6, 8, true, 0, 0.0, 4}, 1000, false, 20, true},
        // The large engine's targets, timed as whole runs (varisp --engine large, see docs/large-data.md):
        // L1 100,000 individuals at distinct places, 1 variable, 10 equal-count classes;
        // L2 20,000 individuals, 10 variables, 15 classes by bounds; L3 a million, 1 variable,
        // 10 classes; L1h, half of L1, for the growth of memory; L1q, a quarter, for the ranks of
        // an MPI job (bench/mpi-ranks.sh).
        {"L1", {100000, 100000, 1, -10, false, 0, 0.0, 5, 3}, 999, false, 0, false, true},
        {"L1h", {50000, 50000, 1, -10, false, 0, 0.0, 5, 3}, 999, false, 0, false, true},
        {"L1q", {25000, 25000, 1, -10, false, 0, 0.0, 5, 3}, 999, false, 0, false, true},
        {"L2", {20000, 20000, 10, 15, false, 0, 0.0, 6, 3}, 999, false, 0, false, true},
        {"L3", {1000000, 1000000, 1, 10, false, 0, 0.0, 7, 3}, 99, false, 0, false, true},
    };
    // --write NAME FILE: only writes the data file of a workload (for whole-program runs).
    for (int a = 1; a + 2 < argc; ++a) {
        if (std::strcmp(argv[a], "--write") != 0) continue;
        for (const Workload& w : workloads) {
            if (w.name == std::string(argv[a + 1])) std::ofstream(argv[a + 2]) << data_file(w);
        }
        return 0;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("varisp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const int all = thread_count();
    std::printf("%-4s %-16s %7s %7s %12s %12s %14s %10s\n", "load", "engine", "threads", "perms", "wall s",
                "s/perm", "visits/s/thr", "peak GiB");
    for (const Workload& w : workloads) {
        if ((which != "all" && which != w.name) || w.whole_program) continue;
        const std::string path = (dir / (std::string(w.name) + ".txt")).string();
        std::ofstream(path) << data_file(w);
        const int ref_perms = reference_override > 0 ? reference_override : w.reference_perms;
        run_child(path, w, 0, ref_perms, 1);
        run_child(path, w, 1, w.nperm, 1);
        if (all > 1) run_child(path, w, all, w.nperm, all);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
