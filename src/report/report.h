// The report: every table written to the output file through the message writer (so it is
// echoed on the console too). Tables are tab-separated; each row is formatted whole and
// handed to the writer in one call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engines/specified/paircoef.h"
#include "input/dataset.h"
#include "numeric/message.h"
#include "numeric/offset_array.h"
#include "spatial/classes.h"
#include "stats/correlation.h"
#include "stats/observed.h"
#include "stats/resample.h"
#include "varisp.h"

namespace varisp {

// The report's message writer: text echoed through out.echo (when given), then added to
// out.held when given, else appended to out.outputfile.
void writereport(const ReportSink& out, const std::string& text);

// The banner, what was read and the class table, calling after_part (when given) after what
// was read and after the class table.
void writeinputsummary(const ReportSink& sink, const Dataset& data, const ClassTable& classes,
                       const std::function<void()>& after_part);

// The variable summaries, then per analysis the class description and Moran's I table.
void writeresults(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                  const Observed& observed);

// The P values of every tested statistic.
void writepvalues(const ReportSink& out, const Dataset& data, const ClassTable& classes,
                  const Observed& observed, const PermutationSummary& tests);

void writecorrelations(const ReportSink& out, const Dataset& data, const Correlations& correlations);

// The matrix of distances (dist: the coded distance matrix of the positions as read), the
// matrices of pairwise coefficients (matrixopt 1: the averages only) and the list of pairs.
void writematrices(const ReportSink& out, const Dataset& data, const PairCoef& paircoef, const FMatrix& dist,
                   int matrixopt);

// Whether the Moran or P value row of variable r is cut short after its label in analysis
// a: its variance (per set, chosen by the analysis) is not greater than zero.
bool row_without_cells(int a, int r, const std::vector<FVector>& variance);

// "\nweighted averages", "\nunweighted averages" or "\n<name>".
std::string row_label(int r, const std::vector<std::string>& varname);

}   // namespace varisp
