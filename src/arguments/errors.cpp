// The errors of the library's calls and the warnings of a run, in each front end's words.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "varisp.h"

namespace varisp {

namespace {

std::string dashed(std::string name) {
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

bool is_number_text(const std::string& v) {
    double x = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    return ec == std::errc() && end == v.data() + v.size();
}

}   // namespace

ArgumentError::ArgumentError(std::string argument, std::string value, std::string problem, bool about_data)
    : std::invalid_argument(argument + " = " + value + (about_data ? ": " : " ") + problem),
      argument_(std::move(argument)),
      value_(std::move(value)),
      problem_(std::move(problem)),
      about_data_(about_data) {}

ArgumentError& ArgumentError::suggest(std::string argument, std::string value) {
    suggested_argument_ = std::move(argument);
    suggested_value_ = std::move(value);
    return *this;
}

std::string ArgumentError::message_for(Frontend frontend) const {
    // A positional argument of the command line (DATAFILE, OUTPUTFILE) by its name there.
    const bool positional =
        std::all_of(argument_.begin(), argument_.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    if (positional) return argument_ + " '" + value_ + "' " + problem_;
    std::string problem = problem_;
    if (const std::size_t at = problem.find("{}"); at != std::string::npos && !suggested_argument_.empty())
        problem.replace(at, 2, spell_argument(frontend, suggested_argument_, suggested_value_));
    if (about_data_) return spell_argument(frontend, argument_, value_) + ": " + problem;
    switch (frontend) {
        case Frontend::command_line:
            return "--" + dashed(argument_) + ": '" + value_ + "' " + problem;
        case Frontend::r:
            return argument_ + " = " + value_ + " " + problem;
        default:
            return argument_ + "=" + value_ + " " + problem;
    }
}

std::string spell_argument(Frontend frontend, const std::string& argument, const std::string& value) {
    const bool flag = value == "yes" || value == "no";
    switch (frontend) {
        case Frontend::command_line:
            return "--" + dashed(argument) + " " + value;
        case Frontend::r:
            return argument + " = " +
                   (flag                    ? (value == "yes" ? "TRUE" : "FALSE")
                    : is_number_text(value) ? value
                                            : "\"" + value + "\"");
        default:
            return argument + "=" +
                   (flag                    ? (value == "yes" ? "True" : "False")
                    : is_number_text(value) ? value
                                            : "\"" + value + "\"");
    }
}

const char* warning_kind_name(WarningKind kind) {
    switch (kind) {
        case WarningKind::degrees:
            return "degrees";
        case WarningKind::locations_apart:
            return "locations_apart";
        case WarningKind::names_cut:
            return "names_cut";
        case WarningKind::names_repeated:
            return "names_repeated";
        case WarningKind::columns_left_out:
            return "columns_left_out";
        case WarningKind::types_not_analysed:
            return "types_not_analysed";
        case WarningKind::averages_untested:
            return "averages_untested";
        case WarningKind::variables_empty:
            return "variables_empty";
        case WarningKind::classes_default:
            return "classes_default";
        case WarningKind::holm_cannot_reject:
            return "holm_cannot_reject";
        case WarningKind::units:
            return "units";
        case WarningKind::precision:
            return "precision";
        case WarningKind::large_engine:
            return "large_engine";
        case WarningKind::bounds_ignored:
            return "bounds_ignored";
        default:
            return "threads_env";
    }
}

std::string Warning::text_for(Frontend frontend) const {
    std::string out = text;
    const std::size_t at = out.find("{}");
    if (at != std::string::npos && !argument.empty())
        out = out.substr(0, at) + spell_argument(frontend, argument, value) + out.substr(at + 2);
    return out;
}

}   // namespace varisp
