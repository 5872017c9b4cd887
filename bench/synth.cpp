/*
 * Builds the whole file as one string: a header line, a line of class bounds, one row per
 * individual, location by location, then END. All draws come from one generator seeded by the
 * parameters, so adding, skipping or reordering a draw changes every value after it.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "synth.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace varisp::bench {

std::string synth_data_file(const SynthParams& s) {
    std::mt19937_64 gen(s.seed);
    std::uniform_real_distribution<double> coord(0.0, 1000.0), unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::string out;
    char buf[64];
    out += std::to_string(s.nind) + "\t" + std::to_string(s.nvar) + "\t-999";
    for (int k = 0; k < s.nvar; ++k) out += "\tv" + std::to_string(k);
    out += "\n" + std::to_string(s.nclass);
    for (int c = 1; c <= s.nclass; ++c) {   // none for equal-count classes
        // With 10 classes the bounds run 141.5, 283.0 up to 1415.0, just past the square's
        // diagonal of about 1414.2.
        std::snprintf(buf, sizeof buf, "\t%.1f", 1415.0 * c / s.nclass);
        out += buf;
    }
    out += "\n";
    // Individuals per location: the first (nind mod nlocations) locations hold one more.
    int i = 0;
    for (int loc = 0; loc < s.nlocations && i < s.nind; ++loc) {
        const double scale = std::pow(10.0, s.coordinate_decimals);
        const double x = std::round(coord(gen) * scale) / scale, y = std::round(coord(gen) * scale) / scale;
        // 1000 individuals over 800 locations give two to each of the first 200 and one to the
        // rest.
        const int members = s.nind / s.nlocations + (loc < s.nind % s.nlocations ? 1 : 0);
        for (int m = 0; m < members; ++m, ++i) {
            // The short circuit takes no draw when there is one name, so two_names also changes
            // the values that follow.
            out += (s.two_names && unit(gen) < 0.5) ? "B" : "A";
            std::snprintf(buf, sizeof buf, "\t%.*f\t%.*f", s.coordinate_decimals, x, s.coordinate_decimals,
                          y);
            out += buf;
            for (int k = 0; k < s.nvar; ++k) {
                if (k >= s.nvar - s.nvar_missing && unit(gen) < s.missing_rate) {
                    out += "\t-999";
                    continue;
                }
                const double v = 10 + (k + 1) * (x + y) / 500.0 + 2 * noise(gen);
                std::snprintf(buf, sizeof buf, "\t%.3f", v);
                out += buf;
            }
            out += "\n";
        }
    }
    out += "END\n";
    return out;
}

}   // namespace varisp::bench
