// The correlogram of one run as a self-contained SVG picture.
#pragma once

#include <string>
#include <vector>

#include "plot/report_parser.h"

namespace varisp::plot {

enum class Layout { automatic, grid, overlay };

struct PlotOptions {
    Layout layout = Layout::automatic;   // automatic: overlay up to six variables, else grid
    bool free_y = false;                 // each panel its own y scale (default: one for the figure)
    std::string analysis;                // draw this analysis only (all, within_1, ...); empty: every one
    double alpha = 0.05;                 // a marker is filled where P < alpha
    bool adjust_holm = true;             // P after Holm's adjustment, where the source has it
    int min_pairs = kPlotMinPairs;       // classes with fewer pairs: hollow and dashed
    std::string unit;                    // of the distances, on the x axis
    std::string title;                   // replaces the data file name
    std::vector<std::string> vars;       // the variables to draw; empty: all
};

// Panels of Moran's I against the mean distance of the classes. Overlay: one panel per
// analysis with every row. Grid: per analysis, one panel per variable and one for the two
// averages. Each panel is a <g class="panel">, each permutation envelope a <path
// class="envelope">; markers carry data-label, data-class, data-filled and data-small.
// Throws std::runtime_error when nothing is left to draw (an unknown --analysis or --vars).
std::string render_svg(const RunReport& run, const PlotOptions& options);

// Round tick values covering [lo, hi]: 1, 2 or 5 times a power of ten apart.
std::vector<double> nice_ticks(double lo, double hi, int target_count);

}   // namespace varisp::plot
