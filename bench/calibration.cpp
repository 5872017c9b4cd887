// varisp_calibration [options]: a null study of the permutation tests. Every data set is drawn
// from its own seed (the study's seed and its number), so that any of them can be replayed:
// n individuals uniform in a 1000 x 1000 square (or on `places` places, consecutive runs of
// equal size), one variable without spatial structure, equal-count classes (plus the class of
// distance 0 where places are shared), analysed by the library on one thread per data set.
// Prints, for every test, the share of tests rejected at 0.05 (P < 0.05, as the front ends
// decide, and P <= 0.05) with its 95 % interval, beside the range that a test of level 0.05
// gives over as many independent tests (the central 95 % of the binomial distribution; the
// classes of one data set are not independent): Moran's I per class by p_two_sided and by
// p_perm, the correlogram's family-wise rate (any class significant) by p_holm and by Holm's
// adjustment of p_two_sided, and the chi-square over the classes by p_two_sided and p_perm.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "report/tables.h"
#include "stats/pvalues.h"
#include "varisp.h"

namespace {

using namespace varisp;

struct Study {
    int replicates = 1000, n = 30, permutations = 199, classes = 10, places = 0, jobs = 1;
    std::uint64_t seed = 1;
    std::string values = "normal";   // normal, exponential, ties (integers 0..3)
    int first = 0;                   // the first data set's number (to replay one)
};

// A small generator of the study's own (splitmix64): the same data sets on every machine.
struct Draws {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) / 9007199254740992.0; }   // [0, 1)
    double normal() {                                                        // Box-Muller
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }
};

double value_of(Draws& d, const std::string& kind) {
    if (kind == "exponential") return -std::log(1.0 - d.uniform());
    if (kind == "ties") return std::floor(4.0 * d.uniform());
    return d.normal();
}

Columns data_set(const Study& s, int r) {
    Draws d{s.seed * 1000003ull + std::uint64_t(r)};
    Columns c;
    const int places = s.places > 0 ? s.places : s.n;
    double x = 0.0, y = 0.0;
    for (int i = 0; i < s.n; ++i) {
        if (i * places / s.n != (i - 1) * places / s.n || i == 0)
            x = 1000.0 * d.uniform(), y = 1000.0 * d.uniform();
        c.x.push_back(x);
        c.y.push_back(y);
    }
    c.variables = {"v"};
    c.values.emplace_back();
    for (int i = 0; i < s.n; ++i) c.values[0].push_back(value_of(d, s.values));
    c.classes.equal_count = s.classes;
    c.classes.given = true;
    return c;
}

// What one data set's tests decided at 0.05: [0] P < 0.05 (as the front ends decide),
// [1] P <= 0.05 (a valid P value rejects at most a share alpha so).
struct Outcome {
    int tests = 0, two_sided[2] = {0, 0}, perm[2] = {0, 0};   // Moran's I per class
    int family_holm[2] = {0, 0}, family_holm_two_sided[2] = {0, 0};
    int chi_tested = 0, chi_two_sided[2] = {0, 0}, chi_perm[2] = {0, 0};
};

void count(int (&into)[2], double p) {
    into[0] += p < 0.05 ? 1 : 0;
    into[1] += p <= 0.05 ? 1 : 0;
}

Outcome analyse_one(const Study& s, int r) {
    const DatasetPtr data = make_dataset(data_set(s, r));
    Options options;
    options.permutations = s.permutations;
    options.seed = int(1 + (std::uint64_t(r) * 2654435761ull + s.seed) % 2147483645ull);
    options.threads = 1;
    options.extra_statistics = false;
    const RunResult result = analyse(*data, *make_classes(*data, {}), options);
    const Table& m = result.moran;
    const auto& statistic = m.find("statistic")->text;
    const auto &two = m.find("p_two_sided")->number, &perm = m.find("p_perm")->number,
               &holm = m.find("p_holm")->number, &permutations = m.find("permutations")->number;
    Outcome o;
    std::vector<std::optional<Ratio>> family;   // p_two_sided as counts, for Holm as it was
    double smallest_holm = 1.0;
    for (std::size_t row = 0; row < m.rows(); ++row) {
        if (std::isnan(two[row])) continue;
        if (statistic[row] == "chisq") {
            ++o.chi_tested;
            count(o.chi_two_sided, two[row]);
            count(o.chi_perm, perm[row]);
        } else if (statistic[row] == "I") {
            ++o.tests;
            count(o.two_sided, two[row]);
            count(o.perm, perm[row]);
            smallest_holm = std::min(smallest_holm, holm[row]);
            const long long den = (long long)permutations[row] + 1;
            family.push_back(Ratio{std::llround(two[row] * double(den)), den});
        }
    }
    count(o.family_holm, smallest_holm);
    double smallest = 1.0;
    for (double p : holm_exact(family)) smallest = std::min(smallest, p);
    count(o.family_holm_two_sided, smallest);
    return o;
}

// The central 95 % of Binomial(n, 0.05), as shares of n.
std::pair<double, double> level_range(long long n) {
    double p = std::pow(0.95, double(n)), cumulative = p;
    long long k = 0, lo = -1;
    for (; k < n && cumulative < 0.975; ++k) {
        if (lo < 0 && cumulative >= 0.025) lo = k;
        p *= double(n - k) / double(k + 1) * (0.05 / 0.95);
        cumulative += p;
    }
    if (lo < 0) lo = k;
    return {double(lo) / double(n), double(k) / double(n)};
}

// A share of tests with its 95 % interval (Wilson's).
std::string rate_text(long long rejected, long long tests) {
    const double rate = double(rejected) / double(tests), z = 1.96, nt = double(tests);
    const double centre = (rate + z * z / (2 * nt)) / (1 + z * z / nt);
    const double half = z / (1 + z * z / nt) * std::sqrt(rate * (1 - rate) / nt + z * z / (4 * nt * nt));
    char text[64];
    std::snprintf(text, sizeof text, "%.4f (%.4f-%.4f)", rate, std::max(0.0, centre - half),
                  std::min(1.0, centre + half));
    return text;
}

void print_rate(const char* name, const long long (&rejected)[2], long long tests) {
    if (tests == 0) {
        std::printf("%-34s %7s\n", name, "none");
        return;
    }
    const auto range = level_range(tests);
    std::printf("%-34s %7lld  %-24s %-24s %.4f-%.4f\n", name, tests, rate_text(rejected[0], tests).c_str(),
                rate_text(rejected[1], tests).c_str(), range.first, range.second);
}

void run_study(const Study& s) {
    std::vector<Outcome> outcomes(std::size_t(s.replicates));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < s.jobs; ++j) {
        workers.emplace_back([&] {
            for (int r; (r = next++) < s.replicates;) outcomes[std::size_t(r)] = analyse_one(s, s.first + r);
        });
    }
    for (std::thread& w : workers) w.join();
    long long tests = 0, chi = 0, two[2] = {0, 0}, perm[2] = {0, 0}, holm[2] = {0, 0}, holm_two[2] = {0, 0},
              chi_two[2] = {0, 0}, chi_perm[2] = {0, 0};
    for (const Outcome& o : outcomes) {
        tests += o.tests, chi += o.chi_tested;
        for (int k = 0; k < 2; ++k) {
            two[k] += o.two_sided[k], perm[k] += o.perm[k], holm[k] += o.family_holm[k];
            holm_two[k] += o.family_holm_two_sided[k], chi_two[k] += o.chi_two_sided[k];
            chi_perm[k] += o.chi_perm[k];
        }
    }
    std::printf(
        "%d data sets (from %d, seed %llu), n = %d, %s, %s values, %d equal-count classes, %d "
        "permutations\n",
        s.replicates, s.first, (unsigned long long)s.seed, s.n,
        s.places > 0 ? (std::to_string(s.places) + " places").c_str() : "every individual apart",
        s.values.c_str(), s.classes, s.permutations);
    std::printf("%-34s %7s  %-24s %-24s %s\n", "share rejected", "tests", "P < 0.05 (95 % interval)",
                "P <= 0.05", "level 0.05 gives");
    print_rate("I per class, p_two_sided", two, tests);
    print_rate("I per class, p_perm", perm, tests);
    print_rate("any class of a correlogram, p_holm", holm, s.replicates);
    print_rate("  the same, Holm of p_two_sided", holm_two, s.replicates);
    print_rate("chi-square, p_two_sided", chi_two, chi);
    print_rate("chi-square, p_perm", chi_perm, chi);
}

int number(const char* text, const char* option) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 0 || v > 100000000)
        throw std::invalid_argument(std::string(option) + ": '" + text + "' is not a whole number");
    return int(v);
}

}   // namespace

int main(int argc, char** argv) {
    Study s;
    s.jobs = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    try {
        for (int a = 1; a < argc; a += 2) {
            const std::string option = argv[a];
            if (a + 1 >= argc) throw std::invalid_argument(option + ": no value");
            const char* v = argv[a + 1];
            if (option == "--replicates")
                s.replicates = number(v, "--replicates");
            else if (option == "--n")
                s.n = number(v, "--n");
            else if (option == "--permutations")
                s.permutations = number(v, "--permutations");
            else if (option == "--classes")
                s.classes = number(v, "--classes");
            else if (option == "--places")
                s.places = number(v, "--places");
            else if (option == "--seed")
                s.seed = std::uint64_t(number(v, "--seed"));
            else if (option == "--first")
                s.first = number(v, "--first");
            else if (option == "--jobs")
                s.jobs = std::max(1, number(v, "--jobs"));
            else if (option == "--values" && (std::string(v) == "normal" || std::string(v) == "exponential" ||
                                              std::string(v) == "ties"))
                s.values = v;
            else
                throw std::invalid_argument("unknown option or value: " + option + " " + v);
        }
        if (s.places > s.n) throw std::invalid_argument("--places: more places than individuals");
        run_study(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varisp_calibration: %s\n", e.what());
        return 2;
    }
    return 0;
}
