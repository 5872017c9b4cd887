// The data set as read from a data file: never changed after reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "numeric/layout.h"
#include "numeric/offset_array.h"
#include "varisp.h"

namespace varisp {

inline constexpr int kMaxBounds = kMaxClasses + 2;   // bounds index 0..103: the file's 101 and two added

// Great-circle distances (Distance::great_circle) are measured on a sphere of this radius.
inline constexpr double kEarthRadiusKm = 6371.0088;   // the mean Earth radius (IUGG)

struct Dataset {
    std::string inputfile;
    int nind = 0, nvar = 0;
    float missval = 0.0f;               // marks missing data among the values
    std::vector<std::string> varname;   // from a file cut to 10 characters; from columns whole
    std::vector<std::string> indname;   // from a file cut to 15 characters; from columns whole
    // The class definition the data carry: a file's line 2 (always), or the one given with
    // columns (has_classes false when none was).
    bool has_classes = true;
    int nintervals = 0;      // line 2's count: negative asks for equal-count classes
    DVector bounds;          // 0..kMaxBounds: [0] = 0, the file's bounds at 1..nintervals
    int line2_ignored = 0;   // fields of a file's line 2 after what it reads (warned), and the first
    std::string line2_first_ignored;
    DVector xcoord, ycoord;   // 0..nind-1
    FMatrix values;           // [individual][variable]
    Distance distance = Distance::euclidean;
    bool distance_chosen = false;   // given by the caller (else Euclidean by default)
    // The first number field followed by a unit (its line and text) and how many were.
    int unit_line = 0, unit_fields = 0;
    std::string unit_field;
    // Per variable: the largest difference between a value held (a float) and the decimal
    // value it was given as.
    std::vector<double> float_error;
    // Read for a data frame: each value as the double of its decimal text, [k * nind + i]
    // (empty otherwise; the analysis takes the floats of values).
    std::vector<double> decimal_values;
    // Made from a front end's columns: what names the individuals (empty: the row names or the
    // index), and the columns left out that hold exactly two names (for the by-type message).
    bool from_columns = false;
    std::string names_column;
    std::vector<std::string> type_columns;

    // Derived from the names, the coordinates and the values once they are read.
    int ntypes = 0;                     // number of different individual names
    std::string typename1, typename2;   // with exactly two names: the first individual's, the other
    IVector indtype;                    // 1 or 2 with exactly two names, else 0
    int typecount[3] = {0, 0, 0};       // individuals: all, of type 1, of type 2
    int nloc = 0;                       // locations: runs of consecutive equal coordinates
    std::vector<IVector> nmiss;         // missing values per variable: all, then per type
    // What looks wrong in the data without being an error: one per kind, for the front end
    // to show (the console program on standard error).
    std::vector<Warning> warnings;

    int kfirst() const { return first_row(nvar); }
    bool two_types() const { return ntypes == 2; }
    // Whether the analyses within and between the two types can be asked for: two names,
    // each borne by more than one individual.
    bool types_can_be_analysed() const { return ntypes == 2 && typecount[1] > 1 && typecount[2] > 1; }
};

// Makes the arrays of a data set of nind individuals and nvar variables (bounds cleared).
void allocate_dataset(Dataset& data);

// Fills the derived fields from the names, coordinates and values.
void derive_types_and_locations(Dataset& data);

// Reads a data file (both passes) and derives types, locations and missing-data counts.
// With great-circle distances, a latitude outside -90..90 or a longitude outside -180..360
// is an error. Every fault throws FatalError with the program's message; the warnings go to
// data.warnings.
// beyond_file_limit raises the limit of individuals from 4999 to kMaxLargeIndividuals.
// distance: unset, Euclidean as not chosen (coordinates that look like degrees then warn).
// decimal_values: read for a data frame (see Dataset::decimal_values).
Dataset read_datafile(const std::string& inputfile, std::optional<Distance> distance = std::nullopt,
                      bool beyond_file_limit = false, bool decimal_values = false);

// The warnings about the data set's names and coordinates (see Dataset::warnings), given
// the names as written before they were cut; row_base is the file line (3) or row (1) of
// the first individual, for the messages.
std::vector<Warning> data_warnings(const Dataset& data, const std::vector<std::string>& varname_written,
                                   const std::vector<std::string>& indname_written, int row_base);

// The names_cut warnings that a data file of these names (as held, whole) would give when
// read: names that the reader's cut to 10 (variables) and 15 (individuals) characters makes
// equal.
std::vector<Warning> names_cut_when_read(const Dataset& data);

}   // namespace varisp
