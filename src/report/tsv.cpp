// The tables of a run as TSV files and back (table_text, write_tables and read_tables of
// src/varisp.h), an earlier version's files read in this version's columns.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "numeric/decimal.h"
#include "numeric/message.h"
#include "report/schema.h"
#include "report/table_commit.h"
#include "stats/pvalues.h"
#include "varisp.h"

namespace varisp {

namespace {

// A number as the TSV files hold it: a single-precision value with 9 significant digits, a
// double with the fewest digits that read back to it (0.05, not 0.050000000000000003).
std::string number_text(ColumnType type, double v) {
    if (std::isnan(v)) return "";
    switch (type) {
        case ColumnType::integer:
            return format("%lld", (long long)v);
        case ColumnType::single:
            return format("%.9g", v);
        default: {
            char text[32];
            const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
            return ec == std::errc() ? std::string(text, end) : format("%.17g", v);
        }
    }
}

}   // namespace

std::string table_text(const Table& table) {
    std::string text;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (c > 0) text += '\t';
        text += table.columns[c].name;
    }
    text += '\n';
    for (std::size_t r = 0; r < table.rows(); ++r) {
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            const Column& col = table.columns[c];
            if (c > 0) text += '\t';
            text += col.type == ColumnType::text ? col.text[r] : number_text(col.type, col.number[r]);
        }
        text += '\n';
    }
    return text;
}

namespace {

// A number field as the writer writes it: plain decimal digits, a sign, a point, an
// exponent; nan, inf, hexadecimal and trailing text are refused.
bool parse_number(const std::string& field, ColumnType type, double& out) {
    if (field.empty()) {
        out = std::nan("");
        return true;
    }
    for (char ch : field) {
        if (!(std::isdigit((unsigned char)ch) || ch == '-' || ch == '+' || ch == '.' || ch == 'e' ||
              ch == 'E'))
            return false;
    }
    const char* first = field.data();
    const char* last = first + field.size();
    if (type == ColumnType::integer) {
        long long v = 0;
        const auto [end, ec] = std::from_chars(first + (*first == '+'), last, v);
        out = double(v);
        return ec == std::errc() && end == last;
    }
    if (type == ColumnType::single) {   // a float's digits, read as a double as a table holds them
        float v = 0.0f;
        if (!decimal_value(first, last, v)) return false;
        out = single_as_written(v);
        return true;
    }
    return decimal_value(first, last, out);
}

// The columns a table file may have: the schema's first `required` columns or more (a file
// of an earlier version; the others then read as empty).
struct Layout {
    const Schema* schema;
    std::size_t required;
};

// A table file with the header of its layout, or of the earlier layout when one is given
// (read as it stands, in the earlier schema).
Table read_table_file(const std::string& path, Layout current, Layout earlier = {nullptr, 0}) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        fatal(format("\n%s is not a file", path.c_str()));   // a pipe would wait for a writer
    std::ifstream in(path, std::ios::binary);
    if (!in) fatal(format("\ncannot open the table %s", path.c_str()));
    const auto cells_of = [](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();   // CRLF line ends
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        return cells;
    };
    std::string line;
    std::vector<std::string> header;
    if (std::getline(in, line)) {
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);   // a byte-order mark
        header = cells_of(line);
    }
    const auto matches = [&header](Layout l) {
        bool same = l.schema != nullptr && header.size() >= l.required && header.size() <= l.schema->size();
        for (std::size_t c = 0; same && c < header.size(); ++c) same = header[c] == (*l.schema)[c].first;
        return same;
    };
    if (!matches(current) && !matches(earlier))
        fatal(format("\n%s is not a varisp table (its header is not the expected one)", path.c_str()));
    const Schema& layout = matches(current) ? *current.schema : *earlier.schema;
    Table t = empty_table(layout);
    for (int n = 2; std::getline(in, line); ++n) {
        if (line.empty() || line == "\r") continue;   // a blank line (a table has two columns or more)
        const std::vector<std::string> cells = cells_of(line);
        if (cells.size() != header.size()) {
            fatal(format("\n%s line %d: %zu fields where the header has %zu", path.c_str(), n, cells.size(),
                         header.size()));
        }
        for (std::size_t c = 0; c < layout.size(); ++c) {
            Column& col = t.columns[c];
            const std::string cell = c < cells.size() ? cells[c] : std::string();
            if (col.type == ColumnType::text) {
                col.text.push_back(cell);
                continue;
            }
            double v = 0.0;
            if (!parse_number(cell, col.type, v)) {
                fatal(format("\n%s line %d: '%s' in column %s is not a number", path.c_str(), n, cell.c_str(),
                             col.name.c_str()));
            }
            col.number.push_back(v);
        }
    }
    return t;
}

}   // namespace

namespace {

// The digest that run.tsv records of the other four tables, as their text is written.
std::string set_digest(const RunResult& r) {
    return table_digest(table_text(r.moran) + '\x1e' + table_text(r.classes) + '\x1e' +
                        table_text(r.correlations) + '\x1e' + table_text(r.geary));
}

constexpr const char* kDigestKey = "tables_digest";

}   // namespace

void write_tables(const std::string& dir, const RunResult& result, const TablesHold& hold) {
    const TablesHold held = hold ? hold : hold_tables(dir);
    // A fixed order, run.tsv last: it names the set by the digest of the others.
    std::vector<TableFile> files = {{"moran.tsv", table_text(result.moran)},
                                    {"classes.tsv", table_text(result.classes)},
                                    {"correlations.tsv", table_text(result.correlations)},
                                    {"geary.tsv", table_text(result.geary)},
                                    {"run.tsv", table_text(result.run)}};
    files.back().text += std::string(kDigestKey) + "\t" + set_digest(result) + "\n";
    commit_tables(dir, files);
}

namespace {

// An integer field of run.tsv, within lo..hi.
int run_integer(const std::string& text, const char* key, int lo, int hi) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        fatal(format("\nrun.tsv: %s '%s' is not a whole number from %d to %d", key, text.c_str(), lo, hi));
    return int(v);
}

RunResult read_table_set(const std::string& dir) {
    const auto path = [&dir](int f) { return (std::filesystem::path(dir) / kTableFiles[f]).string(); };
    // moran.tsv is the run's results; the others are read when they are there.
    const auto optional = [&path](int f, Layout current, Layout earlier = {nullptr, 0}) {
        std::error_code ec;
        return std::filesystem::exists(path(f), ec) ? read_table_file(path(f), current, earlier)
                                                    : empty_table(*current.schema);
    };
    const auto whole = [](const Schema& schema) { return Layout{&schema, schema.size()}; };
    RunResult result;
    // moran.tsv up to p_holm; an earlier version's without p_perm.
    result.moran = read_table_file(path(0), {&moran_schema(), kMoranFirstColumns + 1},
                                   {&earlier_moran_schema(), kMoranFirstColumns});
    result.classes = optional(1, {&classes_schema(), kClassesFirstColumns});
    result.correlations = optional(2, whole(correlations_schema()));
    result.run = optional(3, whole(run_schema()));
    result.geary = optional(4, whole(moran_schema()), whole(earlier_moran_schema()));
    return result;
}

Column& column_named(Table& t, const char* name) {
    for (Column& c : t.columns) {
        if (c.name == name) return c;
    }
    throw std::logic_error(std::string("no column ") + name);
}

// A moran or geary table of an earlier version, whose p_holm adjusted p_two_sided, in this
// version's columns: p_perm from the counts that p_lower, p_upper and permutations give
// (the chi-square's needs the permuted values: empty), and p_holm adjusting it over the
// classes of each row.
Table with_p_perm(const Table& earlier) {
    Table t = empty_table(moran_schema());
    const std::size_t n = earlier.rows();
    for (Column& col : t.columns) {
        if (const Column* from = earlier.find(col.name))
            col = *from;
        else
            col.number.assign(n, std::nan(""));
    }
    const std::vector<std::string>& statistic = earlier.find("statistic")->text;
    const std::vector<double>&lower = earlier.find("p_lower")->number,
          &upper = earlier.find("p_upper")->number, &m = earlier.find("permutations")->number;
    std::vector<std::optional<Ratio>> perm(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (statistic[r] == "chisq" || std::isnan(lower[r]) || std::isnan(upper[r]) || !(m[r] >= 1.0))
            continue;
        // A one-sided P of 0 is k = 0 below or above, else (k + 1) / (m + 1) exactly.
        const long long den = (long long)m[r] + 1;
        const auto k_plus_one = [den](double p) { return p == 0.0 ? 1LL : std::llround(p * double(den)); };
        perm[r] = Ratio{std::min(den, 2 * std::min(k_plus_one(lower[r]), k_plus_one(upper[r]))), den};
    }
    std::vector<double>& p_perm = column_named(t, "p_perm").number;
    std::vector<double>& p_holm = column_named(t, "p_holm").number;
    const Column &analysis = *earlier.find("analysis"), &row = *earlier.find("row");
    for (std::size_t first = 0, last = 0; first < n; first = last) {
        // A family: the consecutive class rows (I or c) of one analysis and row.
        for (last = first + 1; last < n && statistic[last] == statistic[first] &&
                               analysis.text[last] == analysis.text[first] &&
                               row.number[last] == row.number[first];)
            ++last;
        const std::vector<std::optional<Ratio>> family(perm.begin() + std::ptrdiff_t(first),
                                                       perm.begin() + std::ptrdiff_t(last));
        const bool classes = statistic[first] == "I" || statistic[first] == "c";
        const std::vector<double> adjusted = holm_exact(family);
        for (std::size_t r = first; r < last; ++r) {
            p_perm[r] = perm[r] ? perm[r]->value() : std::nan("");
            p_holm[r] = classes ? adjusted[r - first] : std::nan("");
        }
    }
    return t;
}

// The digest that run.tsv records, taken out of its rows; empty for a set without one.
std::string take_digest(Table& run) {
    Column& key = run.columns[0];
    Column& value = run.columns[1];
    std::string digest;
    for (std::size_t r = 0; r < key.text.size(); ++r) {
        if (key.text[r] != kDigestKey) continue;
        digest = value.text[r];
        key.text.erase(key.text.begin() + std::ptrdiff_t(r));
        value.text.erase(value.text.begin() + std::ptrdiff_t(r));
        break;
    }
    return digest;
}

}   // namespace

RunResult read_tables(const std::string& dir) {
    RunResult result;
    // A set read while another run renames its tables into place differs from its digest:
    // read again once that run is done.
    for (int attempt = 1;; ++attempt) {
        settle_tables(dir);
        result = read_table_set(dir);
        const std::string digest = take_digest(result.run);
        if (digest.empty() || digest == set_digest(result)) break;
        if (attempt == 3)
            fatal(
                format("\nthe tables in %s are not one set: moran.tsv, classes.tsv, correlations.tsv or "
                       "geary.tsv is not the one written with its run.tsv",
                       dir.c_str()));
    }
    // Checked against the digest as written, then in this version's columns.
    for (Table* t : {&result.moran, &result.geary}) {
        if (t->find("p_perm") == nullptr) *t = with_p_perm(*t);
    }
    const Column& key = result.run.columns[0];
    const Column& value = result.run.columns[1];
    for (std::size_t r = 0; r < key.text.size(); ++r) {
        if (key.text[r] == "seed") result.seed = run_integer(value.text[r], "seed", 1, 2147483646);
        if (key.text[r] == "threads") result.threads = run_integer(value.text[r], "threads", 1, 1 << 20);
        if (key.text[r] == "permutations") (void)run_integer(value.text[r], "permutations", 0, 10000);
        if (key.text[r] == "seed_source") result.seed_source = value.text[r];
    }
    return result;
}

}   // namespace varisp
