// The columns of the tables: each table's names and types, whatever the data, shared by the
// tables of a run (report/tables.cpp) and their TSV files (report/tsv.cpp).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "varisp.h"

namespace varisp {

// The files of a tables directory.
inline constexpr const char* kTableFiles[] = {"moran.tsv", "classes.tsv", "correlations.tsv", "run.tsv",
                                              "geary.tsv"};

using Schema = std::vector<std::pair<const char*, ColumnType>>;

const Schema& moran_schema();   // moran.tsv and geary.tsv
// The columns of moran.tsv and geary.tsv before p_perm: an earlier version's files, whose
// p_holm adjusted p_two_sided.
const Schema& earlier_moran_schema();
// The columns every moran.tsv has had, up to p_holm; later ones are read as empty when a
// file lacks them.
inline constexpr std::size_t kMoranFirstColumns = 20;
const Schema& classes_schema();
// The columns every classes.tsv has had.
inline constexpr std::size_t kClassesFirstColumns = 7;
const Schema& correlations_schema();
const Schema& run_schema();

// A table of the schema's columns without rows.
Table empty_table(const Schema& schema);

// The double that the 9 significant digits of a float read as: what read.delim and
// pandas.read_csv give for the float's field.
double single_as_written(float v);

}   // namespace varisp
