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

IndividualDraw make_individual_draw(const Run& r) {
    IndividualDraw d;
    for (int t = 0; t < r.nsets; ++t) d.indlist.push_back(ivector(0, r.typecount[t]));
    return d;
}

void draw_individuals(Run& r, IndividualDraw& d, int* who) {
    int counter[3] = {0, 0, 0};
    for (int i = 0; i < r.nind; ++i) {
        const int t = r.indtype[i];
        d.indlist[std::size_t(t)][counter[t]++] = i;
    }
    for (int t = r.firstset; t < r.nsets; ++t) {
        shuffle(d.indlist[std::size_t(t)].data(), 0, r.typecount[t] - 1, &r.ranstate);
    }
    // The m-th individual of a set takes the position of the m-th entry of its list.
    counter[0] = counter[1] = counter[2] = 0;
    for (int i = 0; i < r.nind; ++i) {
        const int t = r.indtype[i];
        who[i] = d.indlist[std::size_t(t)][counter[t]++];
    }
}

GroupDraw make_group_draw(Run& r) {
    GroupDraw d;
    for (int t = 0; t < r.nsets; ++t) {
        d.groupstart.push_back(ivector(0, r.nloc[0]));
        d.groupof.push_back(ivector(0, r.nind));
    }
    locationgroups(r.nind, r.xcoord, r.ycoord, r.nloc, d.groupstart, d.groupof, r.ntypes, r.indtype);
    return d;
}

void draw_groups(Run& r, GroupDraw& d, int* who) {
    for (int t = r.firstset; t < r.nsets; ++t) {
        shuffle(d.groupstart[std::size_t(t)].data(), 0, r.nloc[t] - 1, &r.ranstate);
    }
    // All members of a group take the location that now occupies their group's slot.
    for (int i = 0; i < r.nind; ++i) {
        const auto t = std::size_t(r.indtype[i]);
        who[i] = d.groupstart[t][d.groupof[t][i]];
    }
}

void permute_reference(Run& r, std::vector<F3Tensor>& permstat) {
    const int n = r.nind;
    DVector permx = dvector(0, n), permy = dvector(0, n);
    std::vector<int> who(static_cast<std::size_t>(n));
    const bool all_alone = r.nloc[0] == n;
    // Recomputes the distances and every statistic for the arrangement in who, and stores
    // what the scheme tests.
    const auto evaluate = [&](int p, int scheme) {
        for (int i = 0; i < n; ++i) {
            permx[i] = r.xcoord[who[std::size_t(i)]];
            permy[i] = r.ycoord[who[std::size_t(i)]];
        }
        distancematrix(n, permx, permy, r.dist);
        moranbyclass(n, r.nvar, kMissingCode, r.nclass, r.maxdist, r.dist, permx, permy, r.moran,
                     r.paircoef, r.ntypes, r.indtype);
        store_statistics(r, permstat, r.moran, p, scheme);
    };

    std::printf("\nPermutations of individuals\n");
    IndividualDraw individuals = make_individual_draw(r);
    for (int p = 1; p <= r.nperm; ++p) {
        print_progress(p, r.nperm);
        draw_individuals(r, individuals, who.data());
        evaluate(p, all_alone ? 0 : 1);
    }
    if (all_alone) return;

    std::printf("\nPermutations of groups\n");
    GroupDraw groups = make_group_draw(r);
    for (int p = 1; p <= r.nperm; ++p) {
        print_progress(p, r.nperm);
        draw_groups(r, groups, who.data());
        evaluate(p, 2);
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
