// What the front ends show of a run's tables: the summary rows, the class labels and the
// classes added, the analyses by the names a reader gives them, the classes a print names,
// what a figure marks, and the pace of their progress.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "varisp.h"

namespace varisp {

namespace {

// A cell of a table as it stands: "" or NaN where the table lacks the column.
const std::string& text_at(const Table& t, const char* column, std::size_t row) {
    // It is static so that the reference stays good after the call. Otherwise the reference points
    // into the table, which must outlive it and keep its columns unchanged.
    static const std::string none;
    const Column* c = t.find(column);
    return c != nullptr && c->type == ColumnType::text && row < c->text.size() ? c->text[row] : none;
}
double number_at(const Table& t, const char* column, std::size_t row) {
    const Column* c = t.find(column);
    // Columns of the other types share the number vector, so one read serves them all. A text
    // column asked for as a number gives NaN, as does a row past the end.
    return c != nullptr && c->type != ColumnType::text && row < c->number.size() ? c->number[row]
                                                                                 : std::nan("");
}

// A class number as text: 3, not 3.0.
std::string class_text(double c) { return std::isnan(c) ? "NA" : std::to_string((long long)c); }

// The rows of the classes table's first analysis: (class, range, added).
std::vector<std::tuple<int, std::string, std::string>> first_classes(const Table& classes) {
    std::vector<std::tuple<int, std::string, std::string>> out;
    for (std::size_t r = 0; r < classes.rows(); ++r) {
        // Rows are matched by the label of row 0, not by position, so a class that comes back
        // under another analysis is not listed twice.
        if (text_at(classes, "analysis", r) != text_at(classes, "analysis", 0)) continue;
        out.emplace_back(int(number_at(classes, "class", r)), text_at(classes, "distance_range", r),
                         text_at(classes, "added", r));
    }
    return out;
}

// A class by its distances, else by its number (a table without the class).
std::string range_of(const std::map<int, std::string>& labels, double c) {
    // NaN is sorted out before the cast, because converting it to int is undefined. With labels
    // for classes 1 and 2 only, class 3 comes out as "3" and NaN as "NA".
    const auto found = std::isnan(c) ? labels.end() : labels.find(int(c));
    return found != labels.end() ? found->second : class_text(c);
}

std::map<int, std::string> label_map(const Table& classes) {
    std::map<int, std::string> labels;
    // emplace leaves an existing entry alone: if a class number came twice, its first range would
    // stand.
    for (const auto& [number, range] : class_labels(classes)) labels.emplace(number, range);
    return labels;
}

}   // namespace

std::vector<std::pair<int, std::string>> class_labels(const Table& classes) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [number, range, added] : first_classes(classes)) out.emplace_back(number, range);
    return out;
}

std::vector<std::pair<int, std::string>> added_classes(const Table& classes) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& [number, range, added] : first_classes(classes)) {
        if (!added.empty()) out.emplace_back(number, added);
    }
    return out;
}

std::string analysis_label(const std::string& analysis, const Table& run) {
    if (analysis == "within_1" || analysis == "within_2") {
        const std::string key = analysis == "within_1" ? "type1" : "type2";
        std::string type;
        // The search ends at the first non-empty value of the key, so a row with the key but an
        // empty value is passed over.
        for (std::size_t r = 0; r < run.rows() && type.empty(); ++r) {
            if (text_at(run, "key", r) == key) type = text_at(run, "value", r);
        }
        // The prefix "within_" is 7 characters long, so without a type name "within_1" becomes
        // "within 1".
        return "within " + (type.empty() ? analysis.substr(7) : type);
    }
    if (analysis == "within_both") return "within both types";
    if (analysis == "between") return "between types";
    return analysis;
}

// Builds the rows in one pass over the moran table, opening a row when an (analysis, variable)
// pair first appears and adding to it afterwards. The rows of a pair need not be adjacent, and the
// result keeps the order of first appearance.
std::vector<SummaryRow> summary_rows(const RunResult& result, double alpha) {
    const Table& m = result.moran;
    const std::map<int, std::string> labels = label_map(result.classes);
    std::vector<SummaryRow> rows;
    // Holds indexes rather than pointers, because rows may move its elements as it grows.
    std::map<std::pair<std::string, std::string>, std::size_t> at;   // (analysis, variable) -> row
    std::vector<bool> chisq_taken;                                   // its first chi-square row
    for (std::size_t r = 0; r < m.rows(); ++r) {
        const std::string &analysis = text_at(m, "analysis", r), &variable = text_at(m, "variable", r);
        // rows.size() is the index the push_back below will fill. For a pair already known,
        // emplace changes nothing and slot gives the earlier index, so slot->second is right in
        // both cases.
        const auto [slot, fresh] = at.emplace(std::make_pair(analysis, variable), rows.size());
        if (fresh) {
            rows.push_back({analysis, analysis_label(analysis, result.run), variable, 0, "", std::nan(""),
                            std::nan("")});
            // Must grow together with rows, since both are read with the same index.
            chisq_taken.push_back(false);
        }
        SummaryRow& row = rows[slot->second];
        const std::string& statistic = text_at(m, "statistic", r);
        // The flag is set even when the figures are NaN, so a later chi-square row of the same
        // pair never replaces the first.
        if (statistic == "chisq" && !chisq_taken[slot->second]) {
            chisq_taken[slot->second] = true;
            row.chisq = number_at(m, "observed", r);
            row.p_chisq = number_at(m, "p_perm", r);
        }
        // A class without a two-sided P value was not tested, so it neither counts nor can be
        // listed.
        if (statistic != "I" || std::isnan(number_at(m, "p_two_sided", r))) continue;
        ++row.classes_tested;
        // The negated comparison also skips a NaN p_holm: the class is then counted as tested but
        // not as significant.
        if (!(number_at(m, "p_holm", r) < alpha)) continue;
        // The sign tells the side of the permutation mean: an observed 0.12 against a mean of
        // -0.01 gives " +", and 0.12 against 0.20 gives " -".
        const bool above = number_at(m, "observed", r) > number_at(m, "perm_mean", r);
        row.significant += (row.significant.empty() ? "" : "; ") +
                           range_of(labels, number_at(m, "class", r)) + (above ? " +" : " -");
    }
    return rows;
}

Significant significant_classes(const RunResult& result, double alpha) {
    const Table& m = result.moran;
    const auto any = [&m](const char* column) {
        for (std::size_t r = 0; r < m.rows(); ++r) {
            if (text_at(m, "statistic", r) == "I" && !std::isnan(number_at(m, column, r))) return true;
        }
        return false;
    };
    Significant out;
    out.test = any("p_two_sided") ? Significant::Test::permutations
               : any("p_random")  ? Significant::Test::analytic
                                  : Significant::Test::none;
    if (out.test == Significant::Test::none) return out;
    // The presence of permutation tests is judged by p_two_sided, but the classes are picked by
    // p_holm. The p reported with each class comes from this same column.
    const char* column = out.test == Significant::Test::permutations ? "p_holm" : "p_random";
    const std::map<int, std::string> labels = label_map(result.classes);
    for (std::size_t r = 0; r < m.rows(); ++r) {
        const double p = number_at(m, column, r);
        // A NaN p fails p < alpha, so untested classes drop out here without a test of their own.
        if (text_at(m, "statistic", r) != "I" || !(p < alpha)) continue;
        const std::string& analysis = text_at(m, "analysis", r);
        out.classes.push_back({analysis, analysis_label(analysis, result.run), text_at(m, "variable", r),
                               range_of(labels, number_at(m, "class", r)), p});
    }
    return out;
}

ClassMark class_mark(double pairs, double p, double alpha, int min_pairs) {
    ClassMark mark;
    // Negated so that a NaN number of pairs is grey too. With min_pairs 30, 29 pairs are grey and
    // 30 are not.
    mark.grey = !(pairs >= double(min_pairs));
    // A grey class is never filled, however small its p, and a NaN p leaves the mark unfilled.
    mark.filled = !mark.grey && p < alpha;
    return mark;
}

FigureMarks figure_marks(const Table& rows, const Table& pairs_with_values, double alpha, int min_pairs) {
    using Key = std::tuple<std::string, std::string, double>;
    std::map<Key, double> with_values;
    for (std::size_t r = 0; r < pairs_with_values.rows(); ++r) {
        const Key key{text_at(pairs_with_values, "analysis", r), text_at(pairs_with_values, "variable", r),
                      number_at(pairs_with_values, "class", r)};
        // The first row of a key is kept if the key comes twice.
        with_values.emplace(key, number_at(pairs_with_values, "pairs", r));
    }
    FigureMarks marks;
    for (std::size_t r = 0; r < rows.rows(); ++r) {
        const Key key{text_at(rows, "analysis", r), text_at(rows, "variable", r),
                      number_at(rows, "class", r)};
        const auto found = with_values.find(key);
        // The count from pairs_with_values wins; a class it lacks falls back on the pairs of its
        // own row.
        const double pairs = found != with_values.end() ? found->second : number_at(rows, "pairs", r);
        const ClassMark mark = class_mark(pairs, number_at(rows, "p_holm", r), alpha, min_pairs);
        // The three vectors get one entry per row, so index i in each belongs to row i of the
        // table.
        marks.pairs.push_back(pairs);
        marks.grey.push_back(mark.grey);
        marks.filled.push_back(mark.filled);
    }
    return marks;
}

Progress progress_of(ProgressCalls calls, int nperm, int schemes) {
    // The callbacks below outlive this call, so they share ownership of the caller's functions
    // instead of referring to the parameter.
    const auto shared = std::make_shared<const ProgressCalls>(std::move(calls));
    // Shared as well, so that begin can change what done reports, even through copies of Progress.
    // Until begin is called, the scheme is 1.
    const auto scheme = std::make_shared<int>(1);
    // About a hundred reports per scheme: 1999 permutations give a step of 19. Below 100 the
    // division gives 0, and the max keeps the remainder in done from dividing by zero.
    const int every = std::max(1, nperm / 100);
    // A caller that gives no go_on is taken to say yes.
    const auto go_on = [shared] { return !shared->go_on || shared->go_on(); };
    Progress progress;
    progress.go_on = go_on;
    progress.begin = [scheme](Scheme s) { *scheme = int(s); };
    progress.done = [shared, go_on, scheme, every, nperm, schemes](int p) {
        // The second test lets the last permutation through when it is no multiple of the step:
        // with a step of 19, 1999 leaves a remainder of 4 but is still reported. In between, true
        // is returned without asking go_on, so a stop takes effect at the next reported
        // permutation.
        if (p % every != 0 && p != nperm) return true;
        // Asked before reporting, so that a run being stopped makes no further progress call from
        // here.
        if (!go_on()) return false;
        if (shared->permutations) shared->permutations(*scheme, p, schemes);
        return true;
    };
    // Unlike done, this is not thinned out: go_on is asked and the stage reported at every call.
    progress.pass = [shared, go_on](const std::string& stage, double fraction) {
        if (!go_on()) return false;
        if (shared->pass) shared->pass(stage, fraction);
        return true;
    };
    return progress;
}

}   // namespace varisp
