/*
 * Appends text to files, raises the library's fatal error and formats printf-style text into
 * strings. An append runs open, write, close, with a POSIX descriptor locked during the write on
 * one branch and a stdio stream on the other. AppendFile owns that handle and marks it closed with
 * -1 or null, so its destructor does nothing after an append. Failures travel up as false until
 * append_to_file turns them into FatalError.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/message.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>
#endif

#include "numeric/offset_array.h"

namespace varisp {

#if !defined(_WIN32)
namespace {

// Every byte of text to fd, resuming after interruptions and short writes.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 counts as a failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}   // namespace

AppendFile::~AppendFile() { close(); }

bool AppendFile::is_open() const { return fd_ >= 0; }

bool AppendFile::open(const std::string& filename, bool wait_for_reader) {
    // A pipe without a reader is not waited for unless asked (O_NONBLOCK only changes that).
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (wait_for_reader ? 0 : O_NONBLOCK);
    fd_ = ::open(filename.c_str(), flags, 0666);
    if (fd_ < 0) return false;
    // Blocking mode comes back once the open has succeeded: on a full pipe a non-blocking write
    // would fail with EAGAIN, which write_all reports as a failure.
    if (!wait_for_reader) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool AppendFile::append(const std::string& text) {
    if (fd_ < 0) return false;
    (void)::flock(fd_, LOCK_EX);   // another run's text waits; a device or pipe may refuse the lock
    const bool ok = write_all(fd_, text);
    // close() stands first so that the descriptor is released even when the write failed.
    return close() && ok;   // closing releases the lock
}

bool AppendFile::close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Forgotten even when close reports an error, so that a second call cannot close a number
    // since reused by another open.
    fd_ = -1;
    return ok;
}

bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader) {
    AppendFile file;
    // ENXIO is what a non-blocking open for writing gives on a pipe without a reader; errno is
    // read before another call can change it.
    if (!file.open(filename, wait_for_reader)) return !wait_for_reader && errno == ENXIO;   // nobody reads it
    return file.append(text);
}
#else
AppendFile::~AppendFile() { close(); }

bool AppendFile::is_open() const { return file_ != nullptr; }

bool AppendFile::open(const std::string& filename, bool) {
    file_ = std::fopen(filename.c_str(), "a");
    return file_ != nullptr;
}

bool AppendFile::append(const std::string& text) {
    if (file_ == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    return close() && ok;   // a full disk shows at the flush
}

bool AppendFile::close() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
}

bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader) {
    AppendFile file;
    return file.open(filename, wait_for_reader) && file.append(text);
}
#endif

void append_to_file(const std::string& filename, const std::string& text) {
    // The false keeps this message out of the error file, since it reports a failure to write.
    if (!append_whole(filename, text, filename != kErrorFileName))
        throw FatalError("error in writing " + text + " : cannot open file", false);
}

void empty_file(const std::string& filename) {
#if !defined(_WIN32)
    // A pipe or device is not emptied (nor waited for); a regular file is.
    struct stat st {};
    // For a missing file stat fails, so control falls through to fopen, which creates it.
    if (::stat(filename.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
#endif
    if (std::FILE* file = std::fopen(filename.c_str(), "w")) std::fclose(file);
}

void fatal(const std::string& text) { throw FatalError(text); }

void allocation_failure(const char* message) { fatal(message); }

#if defined(VARISP_BOUNDS_CHECK)
void bounds_violation(const char* file, int line) {
    std::fprintf(stderr, "index out of bounds at %s:%d\n", file, line);
    std::abort();
}
#endif

// Formats into a stack buffer first and, if the text is longer, again into the string at the
// length the first pass returned. The first pass works on a copy because a va_list cannot be
// reused once consumed. A formatting error leaves out unchanged.
static void vappendf(std::string& out, const char* fmt, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    // n excludes the terminating zero: 255 characters still fit, 256 take the second pass.
    if (std::size_t(n) < sizeof small) {
        out.append(small, std::size_t(n));
        return;
    }
    const std::size_t old = out.size();
    // One byte more than the text, for the zero vsnprintf writes; the last resize drops it.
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
