#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/message.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The tests' fault injection: VARISP_FAULT_WRITE_LIMIT=N makes an append of more than N bytes
// stop after N of them as a full disk does (ENOSPC), so that the way back is tried where no
// small file system can be mounted.
std::size_t write_limit() {
    const char* limit = std::getenv("VARISP_FAULT_WRITE_LIMIT");
    return limit == nullptr ? std::size_t(-1) : std::size_t(std::strtoull(limit, nullptr, 10));
}

// Every byte of text to fd, resuming after interruptions and short writes; false with errno
// set when the system refuses the rest.
bool write_all(int fd, const std::string& text) {
    const std::size_t limit = write_limit();
    std::size_t done = 0;
    while (done < text.size()) {
        if (done >= limit) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, text.data() + done, std::min(text.size(), limit) - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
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
    error_ = fd_ < 0 ? errno : 0;
    if (fd_ < 0) return false;
    if (!wait_for_reader) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
}

bool AppendFile::append(const std::string& text) {
    if (fd_ < 0) return false;
    (void)::flock(fd_, LOCK_EX);   // another run's text waits; a device or pipe may refuse the lock
    // Under the lock the end of a regular file is where this text begins: a text that cannot
    // be written whole is taken back to there, so that the file is as it was.
    struct stat st {};
    const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = write_all(fd_, text);
    error_ = ok ? 0 : errno;
    if (!ok && regular) {
        const int cut = ::ftruncate(fd_, st.st_size);   // a file that refuses this too stays longer
        (void)cut;
    }
    if (!close() && ok) ok = false, error_ = errno;   // closing releases the lock
    return ok;
}

bool AppendFile::close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    // Forgotten even when close reports an error, so that a second call cannot close a number
    // since reused by another open.
    fd_ = -1;
    return ok;
}

bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader, int* error) {
    AppendFile file;
    bool ok = file.open(filename, wait_for_reader) && file.append(text);
    if (!ok && !wait_for_reader && !file.is_open() && file.error() == ENXIO) ok = true;   // nobody reads it
    if (error != nullptr) *error = ok ? 0 : file.error();
    return ok;
}
#else
AppendFile::~AppendFile() { close(); }

bool AppendFile::is_open() const { return file_ != nullptr; }

bool AppendFile::open(const std::string& filename, bool) {
    file_ = std::fopen(filename.c_str(), "a");
    error_ = file_ == nullptr ? errno : 0;
    return file_ != nullptr;
}

bool AppendFile::append(const std::string& text) {
    if (file_ == nullptr) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    error_ = ok ? 0 : errno;
    return close() && ok;   // a full disk shows at the flush
}

bool AppendFile::close() {
    if (file_ == nullptr) return true;
    const bool ok = std::fclose(file_) == 0;
    if (!ok) error_ = errno;
    file_ = nullptr;
    return ok;
}

bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader, int* error) {
    AppendFile file;
    const bool ok = file.open(filename, wait_for_reader) && file.append(text);
    if (error != nullptr) *error = ok ? 0 : file.error();
    return ok;
}
#endif

void append_to_file(const std::string& filename, const std::string& text) {
    AppendFile file;
    if (!file.open(filename)) throw FatalError("error in writing " + text + " : cannot open file", false);
    // Opened, but the text could not be written whole: the file is as it was, and the message
    // names it with the system's reason instead of repeating the text.
    if (!file.append(text)) throw FatalError(write_failure(filename, file.error()), false);
}

std::string append_text(const std::string& path, const std::string& text) {
    int error = 0;
    return append_whole(path, text, false, &error) ? std::string() : write_failure(path, error);
}

std::string write_failure(const std::string& filename, int error) {
    return "\nerror in writing " + filename + " (" + std::strerror(error != 0 ? error : EIO) +
           "): the file is left as it was";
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

void keep_standard_streams() {
#if !defined(_WIN32)
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself: those below it are open by now.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
#endif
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
