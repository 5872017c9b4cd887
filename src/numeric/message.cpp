#include "numeric/message.h"

#include <cstdarg>
#include <cstdio>

#include "numeric/offset_array.h"

namespace varisp {

namespace {

// Appends text to the named file, opened and closed for this call alone.
void append_to_file(const std::string& filename, const std::string& text) {
    std::FILE* file = std::fopen(filename.c_str(), "a");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = (std::fclose(file) == 0) && ok;   // a full disk shows at the flush
    }
    if (!ok) throw FatalError("error in writing " + text + " : cannot open file", false);
}

}   // namespace

void writemessage(const std::string& filename, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    append_to_file(filename, text);
}

void writereport(const ReportSink& out, const std::string& text) {
    if (out.echo) std::fwrite(text.data(), 1, text.size(), stdout);
    append_to_file(out.outputfile, text);
}

void fatal(const std::string& text) { throw FatalError(text); }

void show_fatal(const FatalError& error) {
    if (!error.log_to_error_file()) {
        std::fputs(error.what(), stdout);
    } else {
        try {
            writemessage(kErrorFileName, error.what());
        } catch (const FatalError& unwritable) {
            std::fputs(unwritable.what(), stdout);
        }
    }
    std::fflush(stdout);
    if (!error.hint().empty()) std::fprintf(stderr, "varisp: hint: %s\n", error.hint().c_str());
}

void allocation_failure(const char* message) { fatal(message); }

#if defined(VARISP_BOUNDS_CHECK)
void bounds_violation(const char* file, int line) {
    std::fprintf(stderr, "index out of bounds at %s:%d\n", file, line);
    std::abort();
}
#endif

static void vappendf(std::string& out, const char* fmt, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    if (std::size_t(n) < sizeof small) {
        out.append(small, std::size_t(n));
        return;
    }
    const std::size_t old = out.size();
    out.resize(old + std::size_t(n) + 1);
    std::vsnprintf(out.data() + old, std::size_t(n) + 1, fmt, args);
    out.resize(old + std::size_t(n));
}

std::string format(const char* fmt, ...) {
    std::string out;
    std::va_list args;
    va_start(args, fmt);
    vappendf(out, fmt, args);
    va_end(args);
    return out;
}

void appendf(std::string& out, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    vappendf(out, fmt, args);
    va_end(args);
}

}   // namespace varisp
