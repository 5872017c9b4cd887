// The arguments that take one of a few words, the same words in every front end.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "arguments/words.h"
#include "varisp.h"

namespace varisp {

// The order of each word list matters: place_of returns a word's index, and the *_named functions
// turn that index into a value, so swapping two words swaps their meanings. The map is static, so
// the returned reference stays valid after the call.
const std::vector<std::string>& choices_of(const std::string& argument) {
    static const std::map<std::string, std::vector<std::string>> choices = {
        {"engine", {"auto", "specified", "large"}},
        {"distance", {"euclidean", "great-circle"}},
        {"matrices", {"none", "averages", "all"}},
        {"statistic", {"moran", "geary"}},
        {"by_type", {"yes", "no"}},
    };
    const auto found = choices.find(argument);
    if (found == choices.end()) throw ArgumentError("argument", argument, "takes no words of its own");
    return found->second;
}

// Builds the error and leaves the throwing to the caller. The words are also stored in it, so that
// message_for can list them again in a front end's own spelling.
ArgumentError not_a_choice(const std::string& argument, const std::string& value, bool word) {
    const std::vector<std::string>& words = choices_of(argument);
    ArgumentError error(argument, value, "is not " + listed_words(words));
    error.choices(words, word);
    return error;
}

namespace {

// The place of word among the argument's words, else its error.
std::size_t place_of(const std::string& argument, const std::string& word) {
    const std::vector<std::string>& words = choices_of(argument);
    const auto found = std::find(words.begin(), words.end(), word);
    if (found == words.end()) throw not_a_choice(argument, word);
    return std::size_t(found - words.begin());
}

}   // namespace

// The array must keep the order of the "engine" words: "large" is at index 2 and gives engines[2],
// Engine::large.
Engine engine_named(const std::string& word) {
    const Engine engines[] = {Engine::automatic, Engine::specified, Engine::large};
    return engines[place_of("engine", word)];
}

const char* engine_name(Engine engine) {
    switch (engine) {
        case Engine::specified:
            return "specified";
        case Engine::large:
            return "large";
        default:
            return "auto";
    }
}

Distance distance_named(const std::string& word) {
    return place_of("distance", word) == 0 ? Distance::euclidean : Distance::great_circle;
}

const char* distance_name(Distance distance) {
    return distance == Distance::great_circle ? "great-circle" : "euclidean";
}

// The index itself is the result: "none" gives 0, "averages" 1 and "all" 2.
int matrices_named(const std::string& word) { return int(place_of("matrices", word)); }

bool geary_named(const std::string& word) { return place_of("statistic", word) == 1; }

// True for the first word in the argument's list, so that list must begin with "yes".
bool yes_named(const std::string& argument, const std::string& word) { return place_of(argument, word) == 0; }

}   // namespace varisp
