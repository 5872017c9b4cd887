#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "spatial/classes.h"

#include <cmath>

#include "numeric/message.h"
#include "numeric/sort.h"
#include "spatial/distances.h"

namespace varisp {

namespace {

void equal_count_bounds(const Dataset& data, int nclass_wanted, DVector& maxdist) {
    const int nind = data.nind;
    const DVector &x = data.xcoord, &y = data.ycoord;
    const std::int64_t n_pairs = std::int64_t(nind) * (nind - 1) / 2;
    FVector d = vector(0, int(n_pairs));   // sorted over 1..m; slot 0 unused
    int m = 0;
    for (int i = 0; i <= nind - 2; ++i) {
        for (int j = i + 1; j <= nind - 1; ++j) {
            const double dij = pair_distance(data.distance, x[i], y[i], x[j], y[j]);
            if (dij != 0.0) d[++m] = float(dij);
        }
    }
    if (m < nclass_wanted) {
        fatal(
            format("\nNumber of distance intervals=%d is higher than the number of pairs at "
                   "positive distance=%d",
                   nclass_wanted, m));
    }
    shellsort(m, d.data());
    for (int c = 1; c <= nclass_wanted; ++c) maxdist[c] = double(d[c * m / nclass_wanted]);
    maxdist[nclass_wanted] *= kLastBoundMargin;
}

}   // namespace

ClassTable distanceclasses(const Dataset& data, int nintervals, const DVector& bounds) {
    const int n = data.nind;
    const DVector& xcoord = data.xcoord;
    const DVector& ycoord = data.ycoord;
    const IVector& indtype = data.indtype;
    const bool two_types = data.two_types();
    const int nslots = two_types ? 5 : 1;

    ClassTable table;
    table.distance = data.distance;
    int& nclass = table.nclass;
    nclass = nintervals;
    table.nintervals = nintervals;
    table.maxdist = dvector(0, kMaxBounds);
    DVector& maxdist = table.maxdist;
    for (int c = 0; c <= kMaxBounds; ++c) maxdist[c] = bounds[c];
    const int size = (nclass < 0 ? -nclass : nclass) + 2;
    for (int a = 0; a < nslots; ++a) {
        table.partic.push_back(matrix(0, size, 0, 1));
        table.npairs.push_back(ivector(0, size));
        table.meandist.push_back(dvector(0, size));
    }
    std::vector<IVector>& npairs = table.npairs;
    std::vector<DVector>& meandist = table.meandist;
    std::vector<FMatrix>& partic = table.partic;

    if (nclass < 0) {
        nclass = -nclass;
        equal_count_bounds(data, nclass, maxdist);
    }

    int added = 0;
    if (data.nloc < n && maxdist[1] != 0.0) {
        ++nclass;
        for (int c = nclass; c >= 2; --c) maxdist[c] = maxdist[c - 1];
        maxdist[1] = 0.0;
        ++added;
    }

    std::vector<DVector> distsum;
    for (int a = 0; a < nslots; ++a) {
        distsum.push_back(dvector(0, nclass + 1));
        for (int c = 0; c <= nclass + 1; ++c) {
            npairs[std::size_t(a)][c] = 0;
            distsum[std::size_t(a)][c] = 0.0;
            meandist[std::size_t(a)][c] = 0.0;
            partic[std::size_t(a)][c][0] = 0.0f;
            partic[std::size_t(a)][c][1] = 0.0f;
        }
    }
    int typecount[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const int t = indtype[i];
        if (t >= 0 && t <= 2) ++typecount[t];
    }

    // First pass: the class added at the end, pair counts and distance sums.
    bool end_added = false;
    double largest = 0.0;
    int slots[2];
    for (int i = 0; i <= n - 2; ++i) {
        for (int j = i + 1; j <= n - 1; ++j) {
            const double d = pair_distance(data.distance, xcoord[i], ycoord[i], xcoord[j], ycoord[j]);
            if (d > largest) largest = d;
            if (!end_added && d > maxdist[nclass]) {
                ++nclass;
                ++added;
                end_added = true;
            }
            if (end_added) maxdist[nclass] = kLastBoundMargin * largest;
            const int c = class_of_distance(d, nclass, maxdist);
            ++npairs[0][c];
            distsum[0][c] += d;
            if (two_types) {
                const int ns = analyses_of_pair(indtype[i] + indtype[j], slots);
                for (int s = 0; s < ns; ++s) {
                    ++npairs[std::size_t(slots[s])][c];
                    distsum[std::size_t(slots[s])][c] += d;
                }
            }
        }
    }
    table.nadditional = added;

    for (int a = 0; a < nslots; ++a) {
        for (int c = 1; c <= nclass; ++c) {
            const int count = npairs[std::size_t(a)][c];
            meandist[std::size_t(a)][c] = count == 0 ? 0.0 : distsum[std::size_t(a)][c] / count;
        }
    }

    // Second pass: pairs per individual and class, for the participation.
    std::vector<IMatrix> indpairs;
    for (int a = 0; a < nslots; ++a) {
        indpairs.push_back(imatrix(0, n, 0, nclass + 1));
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c <= nclass; ++c) indpairs[std::size_t(a)][i][c] = 0;
        }
    }
    for (int i = 0; i <= n - 2; ++i) {
        for (int j = i + 1; j <= n - 1; ++j) {
            const double d = pair_distance(data.distance, xcoord[i], ycoord[i], xcoord[j], ycoord[j]);
            const int c = class_of_distance(d, nclass, maxdist);
            ++indpairs[0][i][c];
            ++indpairs[0][j][c];
            if (two_types) {
                const int ns = analyses_of_pair(indtype[i] + indtype[j], slots);
                for (int s = 0; s < ns; ++s) {
                    ++indpairs[std::size_t(slots[s])][i][c];
                    ++indpairs[std::size_t(slots[s])][j][c];
                }
            }
        }
    }

    // Participation: fraction of individuals with a pair in the class, and the coefficient
    // of variation of their pair counts (float sum of double squared float deviations).
    const bool describe_types = two_types && typecount[1] >= 2 && typecount[2] >= 2;
    for (int c = 1; c <= nclass; ++c) {
        if (npairs[0][c] == 0) continue;
        for (int a = 0; a < (describe_types ? 5 : 1); ++a) {
            const int pairs = npairs[std::size_t(a)][c];
            if (pairs == 0) continue;
            const int who = (a == 1 || a == 2) ? a : -1;   // -1: every individual counts
            const int n_a = who < 0 ? n : typecount[who];
            const double mbar = 2.0 * pairs / n_a;
            int taking_part = 0;
            float variance = 0.0f;
            for (int i = 0; i < n; ++i) {
                const int count = indpairs[std::size_t(a)][i][c];
                if (count > 0) ++taking_part;
                if (who >= 0 && indtype[i] != who) continue;
                const float dev = float(count - mbar);
                variance = float(double(variance) + double(dev) * double(dev) / double(n_a - 1));
            }
            partic[std::size_t(a)][c][0] = float(double(taking_part) / n_a);
            partic[std::size_t(a)][c][1] = float(std::sqrt(double(variance)) / mbar);
        }
    }
    return table;
}

}   // namespace varisp
