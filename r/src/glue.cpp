// The R interface to the analysis: reading a data file, and one whole run on data from R
// whose results come back as the tables the command line writes.
#include <R_ext/Utils.h>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Rcpp.h>

#include "driver/analysis.h"
#include "driver/cli.h"
#include "input/dataset.h"
#include "input/types.h"
#include "numeric/missing.h"
#include "report/tables.h"
#include "spatial/distances.h"

namespace {

using namespace varisp;

// The program's messages begin with a line feed; an R error does not need it.
[[noreturn]] void stop_with(const std::string& message) {
    std::size_t start = 0;
    while (start < message.size() && message[start] == '\n') ++start;
    Rcpp::stop(message.substr(start));
}

// Whether the user asked R to stop (Ctrl-C), without unwinding through C++ frames.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupted() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// A data set from R's vectors: names, coordinates, values with NA for missing data.
Dataset dataset_from(const Rcpp::List& in) {
    const Rcpp::CharacterVector name = in["name"], varname = in["varname"];
    const Rcpp::NumericVector x = in["x"], y = in["y"], bounds = in["bounds"];
    const Rcpp::NumericMatrix values = in["values"];
    Dataset d;
    d.inputfile = Rcpp::as<std::string>(in["source"]);
    d.nind = int(name.size());
    d.nvar = int(varname.size());
    d.missval = float(Rcpp::as<double>(in["missing_value"]));
    d.nintervals = Rcpp::as<int>(in["intervals"]);
    d.distance = Rcpp::as<std::string>(in["distance"]) == "great-circle" ? Distance::great_circle
                                                                         : Distance::euclidean;
    allocate_dataset(d);
    for (int c = 0; c < int(bounds.size()) && c + 1 <= kMaxBounds; ++c) d.bounds[c + 1] = bounds[c];
    d.varname.clear();
    // Cut as the data file's names are cut.
    for (int k = 0; k < d.nvar; ++k) d.varname.push_back(std::string(varname[k]).substr(0, 10));
    for (int i = 0; i < d.nind; ++i) {
        d.indname[std::size_t(i)] = std::string(name[i]).substr(0, 15);
        d.xcoord[i] = x[i];
        d.ycoord[i] = y[i];
        for (int k = 0; k < d.nvar; ++k) {
            const double v = values(i, k);
            d.values[i][k] = std::isnan(v) ? d.missval : float(v);
        }
    }
    derive_types_and_locations(d);
    return d;
}

// The permutation tests' progress for R: a callback with the permutations done so far, and
// a stop between groups of permutations when the user interrupts.
Progress r_progress(const Rcpp::Nullable<Rcpp::Function>& callback, int nperm) {
    Progress progress;
    auto scheme = std::make_shared<int>(1);
    progress.begin = [scheme](int s) { *scheme = s; };
    const int every = std::max(1, nperm / 100);
    progress.done = [callback, scheme, every, nperm](int p) {
        if (callback.isNotNull() && (p % every == 0 || p == nperm)) {
            const Rcpp::Function tell(callback.get());
            tell(*scheme, p);
        }
        return !interrupted();
    };
    return progress;
}

// The pairwise coefficient matrices: the averages and, for "all", every variable.
Rcpp::List coefficient_matrices(const Dataset& d, const Observed& observed, int matrixopt) {
    Rcpp::CharacterVector names(d.indname.begin(), d.indname.end());
    Rcpp::List out;
    std::vector<std::string> labels;
    const int last = (matrixopt == 1 && d.nvar > 1) ? kRowUnweighted : d.nvar - 1;
    for (int r = d.kfirst(); r <= last; ++r) {
        Rcpp::NumericMatrix m(d.nind, d.nind);
        for (int i = 0; i < d.nind; ++i) {
            m(i, i) = NA_REAL;
            for (int j = i + 1; j < d.nind; ++j) {
                const float p = observed.paircoef(r, i, j);
                m(i, j) = m(j, i) = is_missing(p) ? NA_REAL : double(p);
            }
        }
        m.attr("dimnames") = Rcpp::List::create(names, names);
        out.push_back(m);
        labels.push_back(r == kRowWeighted     ? "weighted average"
                         : r == kRowUnweighted ? "unweighted average"
                                               : d.varname[std::size_t(r)]);
    }
    out.attr("names") = Rcpp::CharacterVector(labels.begin(), labels.end());
    return out;
}

}   // namespace

// [[Rcpp::export(.varisp_read)]]
Rcpp::List varisp_read(std::string path) {
    Dataset d;
    try {
        d = read_dataset(path);
    } catch (const FatalError& error) {
        stop_with(error.what());
    }
    Rcpp::NumericMatrix values(d.nind, d.nvar);
    for (int i = 0; i < d.nind; ++i) {
        for (int k = 0; k < d.nvar; ++k) {
            const float v = d.values[i][k];
            values(i, k) = v == d.missval ? NA_REAL : double(v);
        }
    }
    Rcpp::NumericVector x(d.nind), y(d.nind), bounds(std::max(d.nintervals, 0));
    for (int i = 0; i < d.nind; ++i) x[i] = d.xcoord[i], y[i] = d.ycoord[i];
    for (int c = 1; c <= d.nintervals; ++c) bounds[c - 1] = d.bounds[c];
    return Rcpp::List::create(
        Rcpp::_["name"] = Rcpp::CharacterVector(d.indname.begin(), d.indname.end()), Rcpp::_["x"] = x,
        Rcpp::_["y"] = y, Rcpp::_["values"] = values,
        Rcpp::_["varname"] = Rcpp::CharacterVector(d.varname.begin(), d.varname.end()),
        Rcpp::_["missing_value"] = double(d.missval), Rcpp::_["intervals"] = d.nintervals,
        Rcpp::_["bounds"] = bounds,
        Rcpp::_["warnings"] = Rcpp::CharacterVector(d.warnings.begin(), d.warnings.end()));
}

// [[Rcpp::export(.varisp_correlogram)]]
Rcpp::List varisp_correlogram(Rcpp::List data, Rcpp::List settings, Rcpp::Nullable<Rcpp::Function> progress) {
    RunOptions options;
    options.nperm = Rcpp::as<int>(settings["permutations"]);
    options.by_type = Rcpp::as<bool>(settings["by_type"]);
    options.matrixopt = Rcpp::as<int>(settings["matrices"]);
    options.seed = Rcpp::as<int>(settings["seed"]);
    options.threads = Rcpp::as<int>(settings["threads"]);
    const std::string start_time = local_time_iso8601();
    try {
        const Dataset d = dataset_from(data);
        if (options.by_type && !d.types_can_be_analysed()) {
            Rcpp::stop("by_type = TRUE needs exactly two names, each borne by more than one individual");
        }
        for (const std::string& w : d.warnings) Rcpp::warning(w);
        const ClassTable classes = distanceclasses(d);
        const Observed observed =
            analyse_observed(d, classes, options.by_type, permutation_threads(options.threads));
        std::optional<PermutationSummary> tests;
        std::int32_t ranstate = generator_state(*options.seed);
        if (options.runs_tests()) {
            tests = run_permutation_tests(d, classes, observed, options, ranstate,
                                          r_progress(progress, options.nperm));
        }
        const Correlations correlations = correlationcoefficients(d);
        RunInfo info = run_info(d, options, Rcpp::as<bool>(settings["seed_given"]));
        info.start_time = start_time;
        const TableSources sources{d, classes, observed, tests ? &*tests : nullptr, correlations, info};
        Rcpp::List out = Rcpp::List::create(
            Rcpp::_["moran"] = moran_table(sources), Rcpp::_["classes"] = classes_table(sources),
            Rcpp::_["correlations"] = correlations_table(sources), Rcpp::_["run"] = run_table(sources));
        if (options.matrixopt != 0) {
            Rcpp::NumericMatrix dist(d.nind, d.nind);
            for (int i = 0; i < d.nind; ++i) {
                for (int j = 0; j < d.nind; ++j) {
                    dist(i, j) = double(
                        float(pair_distance(d.distance, d.xcoord[i], d.ycoord[i], d.xcoord[j], d.ycoord[j])));
                }
            }
            Rcpp::CharacterVector names(d.indname.begin(), d.indname.end());
            dist.attr("dimnames") = Rcpp::List::create(names, names);
            out["distances"] = dist;
            out["coefficients"] = coefficient_matrices(d, observed, options.matrixopt);
        }
        return out;
    } catch (const FatalError& error) {
        stop_with(error.what());
    } catch (const RunStopped&) {
        throw Rcpp::internal::InterruptedException();
    }
}
