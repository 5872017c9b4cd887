#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace varisp {

void echo_on_console(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void pause_for_return() {
    std::fputs("\nCheck the values and press Return to continue, or Ctrl+c to stop", stdout);
    std::fflush(stdout);
    (void)std::getchar();
}

Progress console_progress(int nperm) {
    const int every = nperm / 20 > 0 ? nperm / 20 : 1;   // the tests run at least 40
    Progress progress;
    progress.begin = [](Scheme scheme) {
        std::printf(scheme == Scheme::individuals ? "\nPermutations of individuals\n"
                                                  : "\nPermutations of groups\n");
    };
    progress.done = [every](int p) {
        if (p % every == 0) {
            std::printf(" %i", p);
            std::fflush(stdout);
        }
        return true;
    };
    progress.pass = pass_progress();
    return progress;
}

namespace {

// Appends a fatal error's message to error.txt; when it cannot be, standard error says why
// (the console and the message itself are the caller's).
bool log_error(const std::string& message) {
    const std::string why = append_text(kErrorFileName, message);
    if (why.empty()) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: %s\n", why.c_str() + 1);
    return false;
}

}   // namespace

std::function<bool(const std::string&, double)> pass_progress() {
    // A line naming the pass when it begins (told 0), then each tenth once reached: the end
    // (told 1) shows every tenth not yet shown, so a pass's line is whole whatever was told
    // between.
    auto shown = std::make_shared<int>(0);   // the tenths of the pass shown
    return [shown](const std::string& stage, double fraction) {
        if (fraction == 0.0) {
            std::printf(stage == "classes" ? "\nDistance classes: a pass over all pairs (%%)\n"
                                           : "\nObserved statistics: a pass over all pairs (%%)\n");
            *shown = 0;
        }
        const int tenth = fraction >= 1.0 ? 10 : std::min(int(fraction * 10.0), 9);
        for (; *shown < tenth; ++*shown) std::printf(" %d", 10 * (*shown + 1));
        std::fflush(stdout);
        return true;
    };
}

void show_fatal(const FatalError& error) {
    const std::string message = error.what();
    echo_on_console(message);
    // As the message writer does when error.txt cannot be opened: that, on the console.
    if (error.log_to_error_file() && !log_error(message))
        echo_on_console("error in writing " + message + " : cannot open file");
    std::fflush(stdout);
    if (!error.hint().empty()) std::fprintf(stderr, "varisp: hint: %s\n", error.hint().c_str());
}

void show_fatal_with_options(const FatalError& error, bool quiet) {
    const std::string message = error.what();
    if (!quiet) echo_on_console(message);
    if (error.log_to_error_file()) (void)log_error(message);
    std::size_t start = 0;
    while (start < message.size() && message[start] == '\n') ++start;
    std::fflush(stdout);
    std::fprintf(stderr, "varisp: %s\n", message.c_str() + start);
    if (!error.hint().empty()) std::fprintf(stderr, "varisp: hint: %s\n", error.hint().c_str());
}

}   // namespace varisp
