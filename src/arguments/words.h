// Words as a message lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varisp {

// "a", "a or b", "a, b or c", each word written by word (as it is when empty).
inline std::string listed_words(const std::vector<std::string>& words,
                                const std::function<std::string(const std::string&)>& word = {}) {
    std::string text;
    for (std::size_t k = 0; k < words.size(); ++k)
        text += (k == 0 ? "" : k + 1 == words.size() ? " or " : ", ") + (word ? word(words[k]) : words[k]);
    return text;
}

}   // namespace varisp
