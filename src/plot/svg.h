// The correlogram of one run as a self-contained SVG picture.
#pragma once

#include <string>

#include "plot/report_parser.h"

namespace varisp::plot {

inline constexpr int kPanelWidth = 600, kPanelHeight = 400, kTitleHeight = 60;

// One panel per analysis (two columns when there are four), Moran's I against the mean
// distance of the classes, a line with markers per row. Markers are filled where the
// two-sided P value is below 0.05 (when the run has P values).
std::string render_svg(const RunReport& run);

// Round tick values covering [lo, hi]: 1, 2 or 5 times a power of ten apart.
std::vector<double> nice_ticks(double lo, double hi, int target_count);

}   // namespace varisp::plot
