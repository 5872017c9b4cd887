// The errors of the library's calls and the warnings of a run, in each front end's words.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "arguments/words.h"
#include "varisp.h"

namespace varisp {

namespace {

// An argument's name as the front end writes it: by_type, or by-type.
std::string name_of(const Spelling& spelling, std::string name) {
    if (spelling.dashes) std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// The whole text must be a number: "1e3" passes, but "12km" fails because parsing stops before its
// end. Empty text and values out of range for a double fail through ec.
bool is_number_text(const std::string& v) {
    double x = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    return ec == std::errc() && end == v.data() + v.size();
}

}   // namespace

// The base class is initialised before the members, so what() is composed from the strings before
// they are moved from.
ArgumentError::ArgumentError(std::string argument, std::string value, std::string problem, bool about_data)
    : std::invalid_argument(argument + " = " + value + (about_data ? ": " : " ") + problem),
      argument_(std::move(argument)),
      value_(std::move(value)),
      problem_(std::move(problem)),
      about_data_(about_data) {}

// Keeps the argument and value that message_for writes in place of "{}" in the problem text.
// Returning *this allows chaining on a new error.
ArgumentError& ArgumentError::suggest(std::string argument, std::string value) {
    suggested_argument_ = std::move(argument);
    suggested_value_ = std::move(value);
    return *this;
}

ArgumentError& ArgumentError::choices(std::vector<std::string> words, bool word_value) {
    choices_ = std::move(words);
    word_value_ = word_value;
    return *this;
}

// The order of the cases matters: a positional argument returns first, then an error about the
// data, and only then does a stored word list replace the problem text. An empty argument name
// also counts as positional, since all_of is true for an empty range.
std::string ArgumentError::message_for(const Spelling& spelling) const {
    // A positional argument of the command line (DATAFILE, OUTPUTFILE) by its name there.
    const bool positional =
        std::all_of(argument_.begin(), argument_.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    if (positional) return argument_ + " '" + value_ + "' " + problem_;
    std::string problem = problem_;
    if (const std::size_t at = problem.find("{}"); at != std::string::npos && !suggested_argument_.empty())
        problem.replace(at, 2, spell_argument(spelling, suggested_argument_, suggested_value_));
    if (about_data_) return spell_argument(spelling, argument_, value_) + ": " + problem;
    // Replaces the whole problem text, including a suggestion just filled in, with the list in
    // this front end's words.
    if (!choices_.empty()) problem = "is not " + listed_words(choices_, spelling.word);
    // spelling.word may be unset, so it is tested before it is called on the value.
    const bool as_word = word_value_ && spelling.word;
    return spelling.prefix + name_of(spelling, argument_) + spelling.refused_assign +
           (as_word ? spelling.word(value_) : value_) + spelling.refused_end + " " + problem;
}

// The tests run in order: yes and no take the front end's own words, numbers stay bare, and other
// text is quoted on both sides. With dashes set, by_type and "yes" give the prefix, by-type, the
// assign text and spelling.yes.
std::string spell_argument(const Spelling& spelling, const std::string& argument, const std::string& value) {
    const std::string written = value == "yes"          ? spelling.yes
                                : value == "no"         ? spelling.no
                                : is_number_text(value) ? value
                                                        : spelling.text_quote + value + spelling.text_quote;
    return spelling.prefix + name_of(spelling, argument) + spelling.assign + written;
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
        // A kind without its own case is also named "threads_env", so a new kind needs a case
        // above.
        default:
            return "threads_env";
    }
}

// Fills the first "{}" in a copy, leaving the stored text ready for another spelling. Without a
// placeholder or an argument, the text is returned unchanged.
std::string Warning::text_for(const Spelling& spelling) const {
    std::string out = text;
    const std::size_t at = out.find("{}");
    if (at != std::string::npos && !argument.empty())
        out = out.substr(0, at) + spell_argument(spelling, argument, value) + out.substr(at + 2);
    return out;
}

}   // namespace varisp
