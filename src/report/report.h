// The report: every table written to the output file through the message writer (so it is
// echoed on the console too). Tables are tab-separated; each row is formatted whole and
// handed to the writer in one call.
#pragma once

#include <string>
#include <vector>

#include "numeric/offset_array.h"
#include "stats/paircoef.h"

namespace varisp {

// Prints the pause prompt on the console and reads one character (end of input goes on).
void pause_for_return();

void writeinputsummary(const std::string& inputfile, const std::string& outputfile, int nind,
                       int ntypes, int nvar, float missval, const std::vector<std::string>& varname,
                       int nclass, const DVector& maxdist, const IVector& npairs,
                       const DVector& meandist, int nadditional, const int& nloc0,
                       const FMatrix& partic);

void writeresults(const std::string& outputfile, int nvar, int nind, int ntypes,
                  const std::string& typename1, const std::string& typename2,
                  const int typecount[3], const int nloc[3], const std::vector<std::string>& varname,
                  int nclass, const DVector& maxdist, const std::vector<IVector>& npairs,
                  const std::vector<DVector>& meandist, const std::vector<FMatrix>& moran,
                  const std::vector<FVector>& mean, const std::vector<FVector>& variance,
                  const std::vector<FMatrix>& partic, const std::vector<IVector>& nmiss);

void writepvalues(const std::string& outputfile, int nind, int ntypes, const std::string& typename1,
                  const std::string& typename2, int nvar, const std::vector<std::string>& varname,
                  int nclass, const int nloc[3], int nperm, const std::vector<FVector>& variance,
                  const std::vector<RMatrix>& permsummary);

void writecorrelations(const std::string& outputfile, int nvar, int nind, const int nloc[3],
                       const std::vector<std::string>& varname, const F3Tensor& corrcoef);

void writematrices(const std::string& outputfile, float missing_code, int nind, int nvar,
                   int matrixopt, const FMatrix& dist, const PairCoef& paircoef,
                   const std::vector<std::string>& indname, const std::vector<std::string>& varname);

// Whether the Moran or P value row of variable r is cut short after its label in analysis
// a: its variance (per set, chosen by the analysis) is not greater than zero.
bool row_without_cells(int a, int r, const std::vector<FVector>& variance);

// "\nweighted averages", "\nunweighted averages" or "\n<name>".
std::string row_label(int r, const std::vector<std::string>& varname);

}  // namespace varisp
