// What looks wrong in a data set without being an error: the warnings of Dataset::warnings.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/datafile.h"
#include "input/dataset.h"
#include "input/frames.h"
#include "input/types.h"
#include "numeric/message.h"

namespace varisp {

namespace {

// Names that are different as written but equal once cut: a count of the names involved and
// the first two, for a warning.
std::string cut_names_text(const std::vector<std::string>& written, std::size_t cut, const char* what) {
    // Groups the names by their cut form; the indices in a group ascend, so indices[0] is its
    // earliest name. With a cut of 8, "Longname1", "Longname2" and "Longname1" form one group: 3
    // names involved, and the pair shown is the first two.
    std::map<std::string, std::vector<std::size_t>> by_cut;
    for (std::size_t i = 0; i < written.size(); ++i) by_cut[cut_name(written[i], cut)].push_back(i);
    int involved = 0;
    // Starts past the last index, so that the first group found replaces it.
    std::pair<std::size_t, std::size_t> first{written.size(), written.size()};
    for (const auto& [name, indices] : by_cut) {
        bool differ = false;
        for (std::size_t i : indices) differ = differ || written[i] != written[indices[0]];
        // Names written alike are a plain repetition that the cut did not cause, so such a group
        // is not counted.
        if (!differ) continue;
        involved += int(indices.size());
        for (std::size_t i : indices) {
            if (written[i] == written[indices[0]]) continue;
            // The map runs in the order of the cut names, not of the data, so the pair that starts
            // earliest has to be searched for across the groups.
            if (indices[0] < first.first || (indices[0] == first.first && i < first.second))
                first = {indices[0], i};
            break;
        }
    }
    if (involved == 0) return "";
    return format(
        "%d %s names are the same once cut to %zu characters (first: '%s' and '%s', both read as '%s')",
        involved, what, cut, written[first.first].c_str(), written[first.second].c_str(),
        cut_name(written[first.first], cut).c_str());
}

}   // namespace

namespace {

// The variables that cannot have a statistic, each with the reason: no value, a single value,
// or every value equal (a variance of 0); empty when there are none.
std::string empty_variables_text(const Dataset& data) {
    std::string listed;
    int count = 0;
    for (int k = 0; k < data.nvar; ++k) {
        int present = 0;
        bool equal = true;
        float first = 0.0f;
        for (int i = 0; i < data.nind; ++i) {
            const float v = data.values[i][k];
            if (v == data.missval) continue;
            // The first present value is the yardstick for the others. Values are compared as
            // floats, so 16777216 and 16777217 count as equal here.
            if (present++ == 0) first = v;
            equal = equal && v == first;
        }
        // Two present values that differ are enough for a variance above 0; anything less is
        // listed with its reason.
        if (present >= 2 && !equal) continue;
        const char* why = present == 0 ? "no value" : present == 1 ? "a single value" : "every value equal";
        listed += format("%s%s (%s)", count++ == 0 ? "" : ", ", data.varname[std::size_t(k)].c_str(), why);
    }
    if (count == 0) return "";
    return format("%s %s: %s statistics are empty", count == 1 ? "the variable" : "the variables",
                  listed.c_str(), count == 1 ? "its" : "their");
}

}   // namespace

namespace {

// Degrees read as planar coordinates: every x a possible longitude and every y a latitude,
// over more than about a degree, and the distance not chosen.
std::optional<Warning> degrees_warning(const Dataset& data) {
    // A chosen distance, even the Euclidean one, silences the warning. The test for no individuals
    // must come before the reads at index 0 below.
    if (data.distance_chosen || data.distance != Distance::euclidean || data.nind == 0) return std::nullopt;
    double xlow = data.xcoord[0], xhigh = xlow, ylow = data.ycoord[0], yhigh = ylow;
    for (int i = 0; i < data.nind; ++i) {
        const double x = data.xcoord[i], y = data.ycoord[i];
        // One place outside the ranges rules degrees out for the whole set. Written as a negation,
        // the test also gives up on a NaN.
        if (!(x >= -180.0 && x <= 180.0 && y >= -90.0 && y <= 90.0)) return std::nullopt;
        xlow = std::min(xlow, x), xhigh = std::max(xhigh, x);
        ylow = std::min(ylow, y), yhigh = std::max(yhigh, y);
    }
    // The wider of the two extents decides: x from 2 to 5 and y from 43 to 44 give a span of 3.
    const double span = std::max(xhigh - xlow, yhigh - ylow);
    if (!(span > kDegreesSpan)) return std::nullopt;
    // The braces are not a printf code and stay in the text; the argument and the value to suggest
    // travel beside it in fields of their own.
    return Warning{
        WarningKind::degrees,
        format("the coordinates look like longitudes and latitudes in degrees (x within -180..180, "
               "y within -90..90, over %.3g units), but distances are Euclidean: for distances in "
               "km, use {}; choose the distance explicitly to keep it without this warning",
               span),
        "distance", "great-circle"};
}

// Each variable's standard deviation over its present values (two passes, row by row: the
// values are stored by individual); 0 with fewer than two values.
std::vector<double> standard_deviations(const Dataset& data) {
    const auto nvar = std::size_t(data.nvar);
    std::vector<double> sum(nvar, 0.0), squares(nvar, 0.0);
    std::vector<long long> present(nvar, 0);
    for (int i = 0; i < data.nind; ++i) {
        for (std::size_t k = 0; k < nvar; ++k) {
            const float v = data.values[i][int(k)];
            if (v != data.missval) sum[k] += double(v), ++present[k];
        }
    }
    // From here on sum holds the mean, which the second pass subtracts.
    for (std::size_t k = 0; k < nvar; ++k) sum[k] = present[k] > 0 ? sum[k] / double(present[k]) : 0.0;
    for (int i = 0; i < data.nind; ++i) {
        for (std::size_t k = 0; k < nvar; ++k) {
            const float v = data.values[i][int(k)];
            if (v != data.missval) squares[k] += (double(v) - sum[k]) * (double(v) - sum[k]);
        }
    }
    // The divisor is the count less one: 2, 4 and 6 have the mean 4 and squares adding up to 8, so
    // the result is the root of 8 / 2, or 2.
    for (std::size_t k = 0; k < nvar; ++k)
        squares[k] = present[k] > 1 ? std::sqrt(squares[k] / double(present[k] - 1)) : 0.0;
    return squares;
}

// Variables whose values single precision cannot hold as written, by more than
// kPrecisionShare of their standard deviation (a large common offset): named, with what to do.
std::optional<Warning> precision_warning(const Dataset& data) {
    const std::vector<double>& errors = data.float_error;
    // Without one error per variable there is nothing to judge, and when all values are held
    // exactly the two passes over the data are spared.
    if (errors.size() != std::size_t(data.nvar) ||
        std::all_of(errors.begin(), errors.end(), [](double e) { return e == 0.0; }))
        return std::nullopt;
    const std::vector<double> sd = standard_deviations(data);
    std::string listed;
    int count = 0;
    for (std::size_t k = 0; k < errors.size(); ++k) {
        // A deviation of 0 is left out, as the share printed below divides by it. Take 16777217,
        // 16777219 and 16777221: they are held as 16777216, 16777220 and 16777220, so the error is
        // 1, the deviation of the held values about 2.31, and the share set against
        // kPrecisionShare 0.43.
        if (!(sd[k] > 0.0 && errors[k] > kPrecisionShare * sd[k])) continue;
        listed += format("%s%s (by up to %.3g, %.2g of a standard deviation)", count++ == 0 ? "" : " and ",
                         data.varname[k].c_str(), errors[k], errors[k] / sd[k]);
    }
    if (count == 0) return std::nullopt;
    return Warning{
        WarningKind::precision,
        format("the values of %s lose digits in single precision, in which values are held: "
               "subtract a constant from %s (such as the smallest value; multiply values near 0 by "
               "a power of ten instead), which changes neither Moran's I nor Geary's c nor the "
               "correlations",
               listed.c_str(), count == 1 ? "them" : "each of these variables"),
        "", ""};
}

}   // namespace

namespace {

// Equal coordinates on lines that are not next to each other: different locations.
std::optional<Warning> locations_apart_warning(const Dataset& data, int row_base) {
    const int n = data.nind;
    const bool file = row_base == 3;
    std::map<std::pair<double, double>, int>
        first_run;   // coordinates -> first individual of their first run
    std::map<std::pair<double, double>, int> runs;
    int first_a = -1, first_b = -1;
    for (int i = 0; i < n; ++i) {
        // Only the start of a run is looked at; the rest of it belongs to the same location.
        if (i > 0 && same_location_as_previous(data.xcoord, data.ycoord, i)) continue;
        const std::pair<double, double> at{data.xcoord[i], data.ycoord[i]};
        if (++runs[at] == 1) {
            // Kept at the first run and not moved by later ones, so the message can point back to
            // where the place first occurred.
            first_run[at] = i;
        } else if (first_a < 0) {
            first_a = first_run[at];
            first_b = i;
        }
    }
    if (first_a < 0) return std::nullopt;
    int involved = 0;
    // Needs the finished counts, hence a second pass: it takes in every individual at a place with
    // several runs, those of the first run included.
    for (int i = 0; i < n; ++i) involved += runs[{data.xcoord[i], data.ycoord[i]}] > 1;
    return Warning{WarningKind::locations_apart,
                   format("%d individuals share their coordinates with individuals on %s not next "
                          "to them (first: %s %d and %d); they count as different locations: "
                          "sort the %s by location to make each one group",
                          involved, file ? "lines" : "rows", file ? "lines" : "rows", first_a + row_base,
                          first_b + row_base, file ? "file" : "rows"),
                   "", ""};
}

// Numbers followed by text (a unit).
std::optional<Warning> units_warning(const Dataset& data) {
    if (data.unit_fields <= 0) return std::nullopt;
    // One field is quoted and the others are only counted: 4 such fields read as one shown "and 3
    // fields more".
    return Warning{
        WarningKind::units,
        format("a number followed by text on line %d ('%s'%s): the text is ignored, read "
               "as a unit",
               data.unit_line, data.unit_field.c_str(),
               data.unit_fields > 1 ? format(", and %d fields more", data.unit_fields - 1).c_str() : ""),
        "", ""};
}

// Fields of line 2 after its bounds, which are not read.
std::optional<Warning> bounds_ignored_warning(const Dataset& data) {
    if (data.line2_ignored <= 0) return std::nullopt;
    // A positive number of intervals is followed by its bounds, while 0 or an equal count has
    // none, so the extra fields then come right after the number itself. With 2 intervals and the
    // fields 10, 20 and 30 after it, one field is left over, the 30.
    return Warning{
        WarningKind::bounds_ignored,
        format("line 2 of %s gives %d as the number of distance intervals and holds %d more field%s after "
               "%s (first: '%s'), which %s ignored: write the number of bounds first, or remove them",
               data.inputfile.c_str(), data.nintervals, data.line2_ignored,
               data.line2_ignored == 1 ? "" : "s", data.nintervals > 0 ? "its bounds" : "it",
               data.line2_first_ignored.c_str(), data.line2_ignored == 1 ? "is" : "are"),
        "", ""};
}

}   // namespace

// Runs each check on a filled data set and keeps the order below, which is the order the user
// sees. The written names are those from before any cut; a caller that cuts none passes empty
// lists, and the checks for cut names then find nothing. Types, places, values and float_error
// must be in place, as they are only read here.
std::vector<Warning> data_warnings(const Dataset& data, const std::vector<std::string>& varname_written,
                                   const std::vector<std::string>& indname_written, int row_base) {
    std::vector<Warning> warnings;
    const bool file = row_base == 3;
    if (std::optional<Warning> w = degrees_warning(data)) warnings.push_back(std::move(*w));
    if (std::optional<Warning> w = units_warning(data)) warnings.push_back(std::move(*w));
    if (std::optional<Warning> w = precision_warning(data)) warnings.push_back(std::move(*w));
    if (std::optional<Warning> w = locations_apart_warning(data, row_base)) warnings.push_back(std::move(*w));
    if (std::optional<Warning> w = bounds_ignored_warning(data)) warnings.push_back(std::move(*w));
    const std::string empty = empty_variables_text(data);
    if (!empty.empty()) warnings.push_back({WarningKind::variables_empty, empty, "", ""});
    // Only a file can get this far with repeated variable names: check_columns refuses them in
    // columns.
    if (file) {
        const Warning repeated =
            repeated_names_warning(data.varname, varname_written, !data.decimal_values.empty());
        if (!repeated.text.empty()) warnings.push_back(repeated);
    }
    // Variables and individuals have cut lengths of their own, so each kind is checked apart and
    // may give its own warning.
    for (const std::string& w : {cut_names_text(varname_written, kVarNameLength, "variable"),
                                 cut_names_text(indname_written, kIndNameLength, "individual")}) {
        if (!w.empty()) warnings.push_back({WarningKind::names_cut, w, "", ""});
    }
    return warnings;
}

// The same check asked ahead of time: the names are whole in this data set, and the warning tells
// which would become the same if it were written to a data file and read back. It therefore
// compares the names held in the data, not a separate list of written ones.
std::vector<Warning> names_cut_when_read(const Dataset& data) {
    std::vector<Warning> warnings;
    for (const std::string& w : {cut_names_text(data.varname, kVarNameLength, "variable"),
                                 cut_names_text(data.indname, kIndNameLength, "individual")}) {
        if (!w.empty())
            warnings.push_back(
                {WarningKind::names_cut, w + ": a data file keeps them whole, but reads them so", "", ""});
    }
    return warnings;
}

}   // namespace varisp
