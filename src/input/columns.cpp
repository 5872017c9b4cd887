/*
 * Turns the columns of a front end into a shared, constant Dataset, and reads a Dataset back into
 * a plain summary. make_dataset checks the sizes and the variable names first, because the later
 * steps index the columns by the counts taken from x and variables without looking again. It then
 * settles the distance, the class bounds, the places and the values, and derives types, locations
 * and warnings from the filled set. describe undoes the encodings made on the way in: the sign of
 * nintervals and the code of the missing values.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/columns.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "input/datafile.h"
#include "input/dataset.h"
#include "input/fields.h"
#include "input/frames.h"
#include "numeric/decimal.h"
#include "numeric/message.h"

namespace varisp {

// The sign of nintervals tells the two kinds apart: an equal count of 10 gives -10 and leaves
// every bound at 0, while the bounds 10 and 20 give 2, with bounds[1] = 10 and bounds[2] = 20. A
// definition with neither gives 0. The bounds are replaced before the checks, so the outputs hold
// a definition only when the call returns normally.
void intervals_of(const ClassDefinition& definition, int& nintervals, DVector& bounds) {
    bounds = dvector(0, kMaxBounds);
    for (int c = 0; c <= kMaxBounds; ++c) bounds[c] = 0.0;
    if (definition.equal_count) {
        const int count = *definition.equal_count;
        if (!definition.bounds.empty()) {
            throw ArgumentError("classes", std::to_string(count), "is not allowed together with bounds");
        }
        if (count < 1 || count > kMaxClasses) {
            throw ArgumentError("classes", std::to_string(count), "is not a number of classes from 1 to 101");
        }
        nintervals = -count;
        return;
    }
    const std::vector<double>& b = definition.bounds;
    std::string text;
    // Built before the checks, as both errors below quote the whole list and not just the bound at
    // fault.
    for (std::size_t c = 0; c < b.size(); ++c) text += (c ? ", " : "") + shortest(b[c]);
    if (b.size() > std::size_t(kMaxClasses))
        throw ArgumentError("bounds", text, "holds more than 101 bounds");
    for (std::size_t c = 0; c < b.size(); ++c) {
        // The data file's rule: any number (a bound below an earlier one makes a class that no
        // distance falls in, named "none" in the classes table).
        if (!std::isfinite(b[c])) throw ArgumentError("bounds", text, "is not a list of finite numbers");
        bounds[int(c) + 1] = b[c];
    }
    nintervals = int(b.size());
}

namespace {

// A data file reads a name up to a blank: a name that holds one could not be written and read
// back, so the columns of a front end are held to the file's rule.
constexpr const char* kNameWithBlank =
    "holds a blank, which ends a name in a data file: replace it, for instance by _";
// An empty name answers true as well; the callers test for it first, so that it gets a message of
// its own.
bool name_with_blank(const std::string& name) {
    return name.empty() || std::any_of(name.begin(), name.end(), [](char ch) { return is_blank(ch); });
}

// The sizes of the columns, their agreement and the limits of a data file, in the words of a
// user of R or Python (the file reader keeps the program's own).
void check_columns(const Columns& in) {
    const std::size_t n = in.x.size(), nvar = in.variables.size();
    // Before the comparisons with n, so that an empty x is reported as no data and not as a y of
    // the wrong length.
    if (n == 0) fatal(format("\nthe data hold no row: at least %d individuals are needed", kMinIndividuals));
    if (in.y.size() != n)
        throw ArgumentError("y", std::to_string(in.y.size()) + " values", "is not one per individual");
    if (!in.names.empty() && in.names.size() != n)
        throw ArgumentError("names", std::to_string(in.names.size()) + " names", "is not one per individual");
    if (in.values.size() != nvar)
        throw ArgumentError("values", std::to_string(in.values.size()) + " columns",
                            "is not one per variable");
    for (std::size_t k = 0; k < nvar; ++k) {
        if (in.values[k].size() != n)
            throw ArgumentError("values",
                                std::to_string(in.values[k].size()) + " values of " + in.variables[k],
                                "is not one per individual");
        // Marks are optional per variable: the list may be shorter than the variables, or hold an
        // empty column for one without marks.
        if (k < in.missing.size() && !in.missing[k].empty() && in.missing[k].size() != n)
            throw ArgumentError("missing",
                                std::to_string(in.missing[k].size()) + " marks of " + in.variables[k],
                                "is not one per individual");
    }
    // Compared in 64 bits: make_dataset narrows the count to int only after this limit has held.
    const long long nind = (long long)n;
    if (nind > kMaxLargeIndividuals)
        fatal(format("\nthe data hold %lld individuals: at most %d can be analysed", nind,
                     kMaxLargeIndividuals));
    if (nind < kMinIndividuals)
        fatal(format("\nthe data hold %lld individual(s): at least %d are needed", nind, kMinIndividuals));
    if (nvar > std::size_t(kMaxVariables))
        fatal(format("\nthe data hold %zu variables: at most %d can be analysed", nvar, kMaxVariables));
    if (nvar < std::size_t(kMinVariables))
        fatal(format("\nthe data hold no variable: at least %d is needed", kMinVariables));
    // Names are compared exactly, so two that differ in case alone are distinct. place_individuals
    // makes no such test: individuals may share a name.
    std::set<std::string> seen;
    for (const std::string& v : in.variables) {
        if (v.empty()) throw ArgumentError("variables", v, "is an empty name");
        if (name_with_blank(v)) throw ArgumentError("variables", v, kNameWithBlank);
        if (!seen.insert(v).second) throw ArgumentError("variables", v, "is not unique");
    }
}

// The names and coordinates of the individuals, checked row by row.
void place_individuals(const Columns& in, Dataset& d) {
    for (int i = 0; i < d.nind; ++i) {
        const auto at = std::size_t(i);
        // Without names the individuals are called by their row from 1: "1", "2" and so on.
        std::string name = in.names.empty() ? std::to_string(i + 1) : in.names[at];
        if (name.empty()) throw ArgumentError("names", name, "is an empty name");
        if (name_with_blank(name)) throw ArgumentError("names", name, kNameWithBlank);
        d.indname[at] = std::move(name);
        const double x = in.x[at], y = in.y[at];
        const int row = i + 1;
        if (std::isnan(x) || std::isnan(y)) fatal(format("\ncoordinate missing on row %d", row));
        // The fault is judged for the distance in use, so d.distance must be set before this
        // function runs.
        if (const char* fault = place_fault(x, y, d.distance)) fatal(format("\n%s on row %d", fault, row));
        d.xcoord[i] = x;
        d.ycoord[i] = y;
    }
}

// The values as floats, the missing ones marked with a code that no value has (the one the
// columns ask for when they can).
void fill_values(const Columns& in, Dataset& d) {
    const auto n = std::size_t(d.nind), nvar = std::size_t(d.nvar);
    // Missing cells are only noted here: the code that marks them cannot be chosen until every
    // present value is known.
    std::vector<std::vector<bool>> missing(nvar, std::vector<bool>(n, false));
    float lowest = -9.0f;
    std::set<float> present;
    d.float_error.assign(nvar, 0.0);
    for (std::size_t k = 0; k < nvar; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            const double v = in.values[k][i];
            // A mark wins over the number beneath it, which is then neither checked for size nor
            // counted in the rounding error.
            const bool marked = k < in.missing.size() && !in.missing[k].empty() && in.missing[k][i] != 0;
            if (marked || std::isnan(v)) {
                missing[k][i] = true;
                continue;
            }
            const float f = static_cast<float>(v);
            if (!value_fits(f))
                fatal(format("\n%s on row %zu, variable %s", kValueTooLarge, i + 1, in.variables[k].c_str()));
            d.values[int(i)][int(k)] = f;
            // The largest rounding error of the variable, which precision_warning weighs against
            // its spread: 16777217 is held as 16777216, an error of 1.
            d.float_error[k] = std::max(d.float_error[k], std::fabs(double(f) - v));
            present.insert(f);
            lowest = std::min(lowest, f);
        }
    }
    // A requested code that is not finite or is too large is passed over without an error, and -9
    // stands in for it.
    float code = -9.0f;
    if (in.missing_value && std::isfinite(*in.missing_value) &&
        std::fabs(*in.missing_value) <= double(kMaxValue))
        code = static_cast<float>(*in.missing_value);
    // A code equal to a present value would turn that value into a missing one. If 0 is asked for
    // and 0 occurs, the code is -9; if -9 occurs too, it is the float next below the lowest value.
    // As lowest starts at -9, that one lies below -9 as well.
    if (present.count(code)) code = present.count(-9.0f) ? std::nextafter(lowest, -1e30f) : -9.0f;
    d.missval = code;
    for (std::size_t k = 0; k < nvar; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            if (missing[k][i]) d.values[int(i)][int(k)] = code;
        }
    }
}

}   // namespace

DatasetPtr make_dataset(const Columns& in) {
    check_columns(in);
    Dataset d;
    d.inputfile = in.source;
    d.nind = int(in.x.size());
    d.nvar = int(in.variables.size());
    d.distance = in.distance.value_or(Distance::euclidean);
    d.distance_chosen = in.distance.has_value();
    d.has_classes = in.classes.given;
    allocate_dataset(d);
    if (in.classes.given) intervals_of(in.classes, d.nintervals, d.bounds);
    d.varname = in.variables;
    // After allocate_dataset, since names and coordinates are stored by index into arrays that
    // must already have their size.
    place_individuals(in, d);
    fill_values(in, d);
    derive_types_and_locations(d);
    // The row base 1 makes the warnings speak of rows counted from 1 instead of lines of a file.
    d.warnings = data_warnings(d, {}, {}, 1);   // names are kept whole: none is cut
    d.from_columns = true;
    d.names_column = in.names_column;
    d.type_columns = type_columns_of(in.left_out);
    // Put ahead of the others, so that a reader learns first which columns were not used.
    const Warning left_out = left_out_warning(in.left_out, in.decimal_commas);
    if (!left_out.text.empty()) d.warnings.insert(d.warnings.begin(), left_out);
    return std::make_shared<const Dataset>(std::move(d));
}

DataSummary describe(const Dataset& data) {
    DataSummary s;
    s.source = data.inputfile;
    s.individuals = data.nind;
    s.variables = data.nvar;
    s.locations = data.nloc;
    // Fewer locations than individuals means that some share one, which leaves a second scheme:
    // moving whole location groups.
    s.schemes = data.nloc < data.nind ? 2 : 1;
    s.names = data.indname;
    s.variable_names = data.varname;
    s.column_names = frame_column_names(data.varname);
    for (int i = 0; i < data.nind; ++i) s.x.push_back(data.xcoord[i]), s.y.push_back(data.ycoord[i]);
    const bool decimal = !data.decimal_values.empty();
    for (int k = 0; k < data.nvar; ++k) {
        std::vector<double> column;
        for (int i = 0; i < data.nind; ++i) {
            const float v = data.values[i][k];
            // decimal_values runs variable by variable: with 3 individuals, the third value of the
            // second variable is at 1 * 3 + 2 = 5. When it is empty, the float is all there is to
            // report.
            const double written =
                decimal ? data.decimal_values[std::size_t(k) * std::size_t(data.nind) + std::size_t(i)]
                        : double(v);
            // Whether a value is missing is decided on the float, the only form that carries the
            // code.
            column.push_back(v == data.missval ? std::nan("") : written);
        }
        s.values.push_back(std::move(column));
    }
    s.missing_value = double(data.missval);
    s.classes.given = data.has_classes;
    // The reverse of intervals_of: -10 becomes an equal count of 10, and the loop over the bounds
    // then does not run.
    if (data.has_classes && data.nintervals < 0) s.classes.equal_count = -data.nintervals;
    for (int c = 1; data.has_classes && c <= data.nintervals; ++c) s.classes.bounds.push_back(data.bounds[c]);
    s.distance = data.distance;
    s.two_types = data.two_types();
    if (s.two_types) {
        s.type1 = data.typename1;
        s.type2 = data.typename2;
        s.type_count[0] = data.typecount[1];
        s.type_count[1] = data.typecount[2];
    }
    s.types_can_be_analysed = data.types_can_be_analysed();
    s.warnings = data.warnings;
    return s;
}

}   // namespace varisp
