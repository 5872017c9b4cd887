/*
 * Works out the names and messages for data held in a data frame: unique column names for the
 * variables, warnings about repeated names and left-out columns, candidate type columns, and
 * errors for duplicate or unknown columns. Nothing is kept between calls; each function works from
 * its arguments alone. The renaming warning calls the naming function itself, so what it reports
 * matches the names handed out. Lists in messages pass through one helper that caps their length,
 * and a warning with empty text means there is nothing to tell.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "input/frames.h"

#include <algorithm>
#include <map>
#include <set>

#include "numeric/message.h"

namespace varisp {

namespace {

// Names one after the other, at most `shown` of them, then how many more.
std::string listed(const std::vector<std::string>& names, std::size_t shown = 20) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i) text += (i ? ", " : "") + names[i];
    // With 25 names and the default of 20, the text ends in " and 5 more".
    if (names.size() > shown) text += format(" and %zu more", names.size() - shown);
    return text;
}

std::string trimmed(const std::string& cell) {
    const std::size_t a = cell.find_first_not_of(" \t\r\n");
    // A blank cell has to return here, since substr throws when its start is npos.
    if (a == std::string::npos) return "";
    return cell.substr(a, cell.find_last_not_of(" \t\r\n") - a + 1);
}

// A number written with a decimal comma: digits, one comma, digits (an optional sign first).
bool comma_number(const std::string& cell) {
    // An empty cell is harmless: cell[0] is then the terminating null, no digit is counted, and
    // the test of digits comes before back() is called.
    std::size_t i = cell[0] == '-' || cell[0] == '+' ? 1 : 0;
    int digits = 0, commas = 0;
    for (; i < cell.size(); ++i) {
        if (cell[i] >= '0' && cell[i] <= '9')
            ++digits;
        else if (cell[i] == ',' && commas == 0)
            ++commas;
        else
            return false;
    }
    // "-1,5" and ",5" pass; "5," fails on its last character, "1,2,3" on its second comma and "12"
    // for want of one.
    return digits > 0 && commas == 1 && cell.back() != ',';
}

// A lone sign is refused by the size test; without it, all_of over an empty range would return
// true.
bool plain_digits(const std::string& cell) {
    const std::size_t start = cell[0] == '-' || cell[0] == '+' ? 1 : 0;
    return start < cell.size() && std::all_of(cell.begin() + long(start), cell.end(),
                                              [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A text column of numbers with decimal commas: every cell that is not empty or NA is one, or
// plain digits, and one at least has its comma. Returns that cell, else "".
std::string decimal_comma_cell(const Columns::Other& column) {
    std::string example;
    for (const std::string& raw : column.cells) {
        const std::string cell = trimmed(raw);
        if (cell.empty() || cell == "NA") continue;
        if (comma_number(cell)) {
            if (example.empty()) example = cell;
        } else if (!plain_digits(cell)) {
            // One cell of another form, such as "1.5" or a word, rules out the whole column, even
            // after a comma number was found.
            return "";
        }
    }
    return example;
}

}   // namespace

std::vector<std::string> frame_column_names(const std::vector<std::string>& varname) {
    std::set<std::string> taken = {"name", "x", "y"};
    for (const std::string& v : varname) taken.insert(v);
    // Two sets are needed: taken holds each original name from the start, used only those handed
    // out so far. For a, a, a.1 the second a skips a.1, which is taken, and becomes a.2, so the
    // third variable keeps a.1.
    std::set<std::string> used = {"name", "x", "y"};
    std::vector<std::string> out;
    for (const std::string& v : varname) {
        std::string name = v;
        // Never the name of another variable, which keeps it.
        for (int k = 1; used.count(name) || (name != v && taken.count(name)); ++k)
            name = v + "." + std::to_string(k);
        used.insert(name);
        out.push_back(name);
    }
    return out;
}

Warning repeated_names_warning(const std::vector<std::string>& varname,
                               const std::vector<std::string>& written, bool for_frame) {
    Warning w{WarningKind::names_repeated, "", "", ""};
    std::map<std::string, std::vector<std::size_t>> by_name;
    for (std::size_t k = 0; k < written.size(); ++k) by_name[written[k]].push_back(k);
    std::vector<std::string> groups;
    for (std::size_t k = 0; k < written.size(); ++k) {
        const std::vector<std::size_t>& same = by_name[written[k]];
        // The indices were added in ascending order, so same[0] is the group's first variable, and
        // each group is reported once, there. Variable numbers in the text count from 1.
        if (same.size() < 2 || same[0] != k) continue;
        std::vector<std::string> numbers;
        for (std::size_t j : same) numbers.push_back(std::to_string(j + 1));
        groups.push_back("'" + varname[k] + "' (variables " + listed(numbers) + ")");
    }
    if (!groups.empty()) w.text = "variables of one name: " + listed(groups, 10);
    if (!for_frame) return w;
    const std::vector<std::string> columns = frame_column_names(varname);
    std::vector<std::string> renamed;
    for (std::size_t k = 0; k < varname.size(); ++k) {
        if (columns[k] != varname[k])
            renamed.push_back("'" + varname[k] + "' (variable " + std::to_string(k + 1) + ") as " +
                              columns[k]);
    }
    if (!renamed.empty())
        w.text += std::string(groups.empty() ? "" : "; ") +
                  "renamed in the data frame, beside its columns name, x and y: " + listed(renamed, 10);
    return w;
}

Warning left_out_warning(const std::vector<Columns::Other>& left_out, const std::string& advice) {
    Warning w{WarningKind::columns_left_out, "", "", ""};
    std::vector<std::string> named;
    for (const Columns::Other& column : left_out) {
        // Other kinds are not scanned for decimal commas, only named in the warning.
        const std::string cell = column.kind == "text" || column.kind == "factor" || column.kind == "object"
                                     ? decimal_comma_cell(column)
                                     : "";
        if (!cell.empty()) {
            fatal(format("\nthe column %s holds numbers written with decimal commas ('%s'), read as %s: %s",
                         column.name.c_str(), cell.c_str(), column.kind.c_str(), advice.c_str()));
        }
        named.push_back(column.name + " (" + column.kind + ")");
    }
    if (!named.empty())
        w.text = "columns left out of the variables, as they hold no numbers: " + listed(named);
    return w;
}

std::vector<std::string> type_columns_of(const std::vector<Columns::Other>& left_out) {
    std::vector<std::string> out;
    for (const Columns::Other& column : left_out) {
        std::map<std::string, int> counts;
        for (const std::string& cell : column.cells) {
            // A third distinct cell settles the matter, so the scan stops early and the size test
            // below fails.
            if (++counts[cell] && counts.size() > 2) break;
        }
        // With two entries, begin and rbegin are the two cells' counts: A, A, B, B qualifies, A,
        // A, B does not. Cells are compared untrimmed, and an empty one counts as a value.
        if (counts.size() == 2 && counts.begin()->second > 1 && counts.rbegin()->second > 1)
            out.push_back(column.name);
    }
    return out;
}

void check_column_names(const std::vector<std::string>& columns) {
    std::map<std::string, int> counts;
    for (const std::string& c : columns) ++counts[c];
    std::vector<std::string> repeated;
    for (const std::string& c : columns) {
        if (counts[c] > 1) {
            repeated.push_back("'" + c + "' (" + std::to_string(counts[c]) + " columns)");
            // Zeroing the count keeps later columns of this name from being listed again.
            counts[c] = 0;
        }
    }
    if (!repeated.empty())
        fatal("\nthe data hold columns of the same name: " + listed(repeated) +
              "; give each column a name of its own");
}

// Builds the error and returns it; throwing is left to the caller.
ArgumentError column_not_found(const std::string& argument, const std::string& value,
                               const std::vector<std::string>& columns) {
    return ArgumentError(argument, "\"" + value + "\"",
                         "is not a column of data, whose columns are " + listed(columns));
}

}   // namespace varisp
