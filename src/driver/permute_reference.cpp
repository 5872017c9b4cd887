#include <cstdio>

#include "driver/permute.h"
#include "numeric/random.h"
#include "numeric/resample.h"
#include "report/report.h"
#include "spatial/distances.h"
#include "spatial/locations.h"
#include "stats/moran.h"

namespace varisp {

void print_progress(int p, int nperm) {
    const int every = nperm / 20 > 0 ? nperm / 20 : 1;   // the tests run at least 40
    if (p % every == 0) {
        std::printf(" %i", p);
        std::fflush(stdout);
    }
}

std::vector<F3Tensor> make_permstat(const Run& r) {
    std::vector<F3Tensor> permstat;
    for (int a = 0; a < r.nanalyses; ++a) {
        permstat.push_back(f3tensor(r.kfirst, r.nvar - 1, -7, r.nclass + 2, 0, r.nperm + 1));
        for (int k = r.kfirst; k < r.nvar; ++k) {
            for (int c = -7; c <= r.nclass; ++c) {
                if (c > -4 && c < 1) continue;
                permstat[std::size_t(a)][k][c][0] = r.moran[std::size_t(a)][k][c];
            }
        }
    }
    return permstat;
}

void store_statistics(const Run& r, std::vector<F3Tensor>& permstat, const std::vector<FMatrix>& moran,
                      int p, int scheme) {
    for (int a = r.firstset; a < r.nanalyses; ++a) {
        for (int k = r.kfirst; k < r.nvar; ++k) {
            const auto observed = moran[std::size_t(a)][k];
            const auto target = permstat[std::size_t(a)][k];
            for (int c = -7; c <= r.nclass; ++c) {
                if (c > -4 && c < 1) continue;
                if (scheme == 0 || (scheme == 1) == (c == 1)) target[c][p] = observed[c];
            }
        }
    }
}

void permute_reference(Run& r, std::vector<F3Tensor>& permstat) {
    const int n = r.nind;
    DVector permx = dvector(0, n), permy = dvector(0, n);
    std::vector<IVector> indlist;
    for (int t = 0; t < r.nsets; ++t) indlist.push_back(ivector(0, r.typecount[t]));
    const bool all_alone = r.nloc[0] == n;

    std::printf("\nPermutations of individuals\n");
    for (int p = 1; p <= r.nperm; ++p) {
        print_progress(p, r.nperm);
        int counter[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const int t = r.indtype[i];
            indlist[std::size_t(t)][counter[t]++] = i;
        }
        for (int t = r.firstset; t < r.nsets; ++t) {
            shuffle(indlist[std::size_t(t)].data(), 0, r.typecount[t] - 1, &r.ranstate);
        }
        counter[0] = counter[1] = counter[2] = 0;
        for (int i = 0; i < n; ++i) {
            const int t = r.indtype[i];
            const int who = indlist[std::size_t(t)][counter[t]++];
            permx[i] = r.xcoord[who];
            permy[i] = r.ycoord[who];
        }
        distancematrix(n, permx, permy, r.dist);
        moranbyclass(n, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, r.moran, r.paircoef,
                     r.ntypes, r.indtype);
        store_statistics(r, permstat, r.moran, p, all_alone ? 0 : 1);
    }

    if (all_alone) return;
    std::printf("\nPermutations of groups\n");
    std::vector<IVector> groupstart, groupof;
    for (int t = 0; t < r.nsets; ++t) {
        groupstart.push_back(ivector(0, r.nloc[0]));
        groupof.push_back(ivector(0, n));
    }
    locationgroups(n, r.xcoord, r.ycoord, r.nloc, groupstart, groupof, r.ntypes, r.indtype);
    for (int p = 1; p <= r.nperm; ++p) {
        print_progress(p, r.nperm);
        for (int t = r.firstset; t < r.nsets; ++t) {
            shuffle(groupstart[std::size_t(t)].data(), 0, r.nloc[t] - 1, &r.ranstate);
        }
        for (int i = 0; i < n; ++i) {
            const auto t = std::size_t(r.indtype[i]);
            const int who = groupstart[t][groupof[t][i]];
            permx[i] = r.xcoord[who];
            permy[i] = r.ycoord[who];
        }
        distancematrix(n, permx, permy, r.dist);
        moranbyclass(n, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, r.moran, r.paircoef,
                     r.ntypes, r.indtype);
        store_statistics(r, permstat, r.moran, p, 2);
    }
}

void permutation_tests(Run& r, PermutationEngine engine) {
    std::vector<F3Tensor> permstat = make_permstat(r);
    std::vector<RMatrix> permsummary;
    for (int a = 0; a < r.nanalyses; ++a) {
        permsummary.push_back(resample_stat_type_matrix(r.kfirst, r.nvar - 1, -7, r.nclass + 1));
    }
    engine(r, permstat);
    for (int a = r.firstset; a < r.nanalyses; ++a) {
        summarizeresamplings(r.nvar, r.nclass, r.nperm, permstat[std::size_t(a)],
                             permsummary[std::size_t(a)], kMissingCode);
    }
    writepvalues(r.outputfile, r.nind, r.ntypes, r.typename1, r.typename2, r.nvar, r.varname,
                 r.nclass, r.nloc, r.nperm, r.variance, permsummary);
    for (int a = r.firstset; a < r.nanalyses; ++a) {
        for (int k = r.kfirst; k < r.nvar; ++k) {
            for (int c = -7; c <= r.nclass; ++c) {
                if (c > -4 && c < 1) continue;
                r.moran[std::size_t(a)][k][c] = permstat[std::size_t(a)][k][c][0];
            }
        }
    }
}

}  // namespace varisp
