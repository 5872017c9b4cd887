// Deterministic synthetic data sets for the benchmarks.
#pragma once

#include <string>

namespace varisp::bench {

struct SynthParams {
    int nind;
    int nlocations;   // individuals are spread over this many locations (consecutive runs)
    int nvar;
    int nclass;   // bounds written in the file
    bool two_names;
    int nvar_missing;      // variables with missing values (the last ones)
    double missing_rate;   // share of missing values in those variables
    unsigned seed;
    int coordinate_decimals = 1;   // 3: practically no two individuals at one place
};

// The text of a data file: locations in a 1000 x 1000 square, values with a spatial trend,
// class bounds evenly spaced up to the diagonal (nclass < 0: that many equal-count classes).
std::string synth_data_file(const SynthParams& params);

}   // namespace varisp::bench
