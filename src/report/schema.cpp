/*
 * Defines the columns of each table and builds empty tables from them, by schema or by table name.
 * Each schema is built once, on first use, and then handed out by reference, so its address stays
 * the same for the whole run and can identify it. The lookup of a column by name and the rounding
 * of single-precision values to their written form are here too.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "report/schema.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "numeric/message.h"

namespace varisp {

namespace {

constexpr ColumnType kText = ColumnType::text, kInt = ColumnType::integer, kSingle = ColumnType::single,
                     kReal = ColumnType::real;

}   // namespace

const Schema& moran_schema() {
    static const Schema schema = {
        {"analysis", kText},   {"row", kInt},           {"variable", kText},      {"statistic", kText},
        {"class", kInt},       {"max_distance", kReal}, {"mean_distance", kReal}, {"pairs", kInt},
        {"observed", kSingle}, {"permutations", kInt},  {"scheme", kText},        {"perm_mean", kSingle},
        {"q025", kSingle},     {"q975", kSingle},       {"q005", kSingle},        {"q995", kSingle},
        {"p_lower", kReal},    {"p_upper", kReal},      {"p_two_sided", kReal},   {"p_perm", kReal},
        {"p_holm", kReal},     {"perm_sd", kReal},      {"z_perm", kReal},        {"expected", kReal},
        {"var_normal", kReal}, {"z_normal", kReal},     {"p_normal", kReal},      {"var_random", kReal},
        {"z_random", kReal},   {"p_random", kReal}};
    return schema;
}
const Schema& earlier_moran_schema() {
    static const Schema schema = [] {
        Schema s = moran_schema();
        s.erase(std::find_if(s.begin(), s.end(), [](const auto& col) { return col.first == "p_perm"; }));
        return s;
    }();
    return schema;
}
const Schema& classes_schema() {
    static const Schema schema = {
        {"analysis", kText},           {"class", kInt},           {"max_distance", kReal},
        {"mean_distance", kReal},      {"pairs", kInt},           {"participation", kSingle},
        {"cv_participation", kSingle}, {"distance_range", kText}, {"added", kText}};
    return schema;
}
const Schema& correlations_schema() {
    static const Schema schema = {
        {"kind", kText}, {"variable1", kText}, {"variable2", kText}, {"value", kSingle}};
    return schema;
}
const Schema& run_schema() {
    static const Schema schema = {{"key", kText}, {"value", kText}};
    return schema;
}

Table empty_table(const Schema& schema) {
    Table t;
    // The whole numbers that every row has: the row of moran and geary, the class and its pairs
    // of classes (moran's regression and chi-square rows have no class, an untested
    // statistic no permutations).
    const bool classes = &schema == &classes_schema();
    for (const auto& [name, type] : schema) {
        // Made a std::string so that the comparisons below look at the characters and not at
        // pointers.
        const std::string n = name;
        // The classes schema is recognised by its address, so callers must pass classes_schema()
        // itself: with a copy, class and pairs would not be marked as never empty.
        const bool never_empty = n == "row" || (classes && (n == "class" || n == "pairs"));
        t.columns.push_back(Column{name, type, never_empty, {}, {}});
    }
    return t;
}

double single_as_written(float v) {
    // NaN and the infinities have no digits to round and are passed on as they are.
    if (!std::isfinite(v)) return double(v);
    // Nine significant digits are enough to tell any two floats apart. 0.1f widens to
    // 0.10000000149..., is written as 0.100000001, and that decimal is what comes back as a
    // double.
    const std::string text = format("%.9g", double(v));
    double out = 0.0;
    // from_chars does not depend on the locale and gives the double nearest to the text.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

const Column* Table::find(const std::string& name) const {
    for (const Column& c : columns) {
        // The pointer leads into columns, so it is good only until columns is changed or the table
        // goes away. If a name came twice, the first would be found.
        if (c.name == name) return &c;
    }
    return nullptr;
}

Table empty_table_named(const std::string& table) {
    // Both statistics share one layout, so their tables differ in their rows and not in their
    // columns.
    if (table == "moran" || table == "geary") return empty_table(moran_schema());
    if (table == "classes") return empty_table(classes_schema());
    if (table == "correlations") return empty_table(correlations_schema());
    if (table == "run") return empty_table(run_schema());
    // Names must match exactly, without a file ending: "moran.tsv" or "Moran" ends up here.
    throw ArgumentError("table", table, "is not moran, geary, classes, correlations or run");
}

}   // namespace varisp
