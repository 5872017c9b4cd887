// The data as a front end's data frame holds it: its columns' names, the columns it leaves out
// of the variables, and the names its columns give the variables of a data file.
#pragma once

#include <string>
#include <vector>

#include "input/dataset.h"
#include "varisp.h"

namespace varisp {

// The variables' names as columns beside name, x and y: the second and later of one name, and a
// variable named like one of those three, get the first free suffix of .1, .2, ...
std::vector<std::string> frame_column_names(const std::vector<std::string>& varname);

// Variables of one name in a data file: a warning naming each name written alike and its
// variables (names made alike by the cut have a warning of their own), and for a data frame
// (for_frame) the columns it renames (empty text when there is nothing to say).
Warning repeated_names_warning(const std::vector<std::string>& varname,
                               const std::vector<std::string>& written, bool for_frame);

// The columns left out of the variables: the one warning that names them (kind
// columns_left_out; empty text when there are none). A text column whose cells are numbers
// written with decimal commas is an error saying how to read them (FatalError).
// advice: how the front end's user reads such numbers (Columns::decimal_commas).
Warning left_out_warning(const std::vector<Columns::Other>& left_out, const std::string& advice);

// The columns left out that could name the two types: exactly two different cells, each in
// more than one row.
std::vector<std::string> type_columns_of(const std::vector<Columns::Other>& left_out);

}   // namespace varisp
