#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/message.h"

#include <cstdarg>
#include <cstdio>

#include "numeric/offset_array.h"

namespace varisp {

void append_to_file(const std::string& filename, const std::string& text) {
    std::FILE* file = std::fopen(filename.c_str(), "a");
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = (std::fclose(file) == 0) && ok;   // a full disk shows at the flush
    }
    if (!ok) throw FatalError("error in writing " + text + " : cannot open file", false);
}

void writereport(const ReportSink& out, const std::string& text) {
    if (out.echo) out.echo(text);
    if (out.held != nullptr)
        *out.held += text;
    else
        append_to_file(out.outputfile, text);
}

void fatal(const std::string& text) { throw FatalError(text); }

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
