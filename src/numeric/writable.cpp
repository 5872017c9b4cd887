// Whether the files of a run can be written, asked before anything is written.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cerrno>
#include <cstring>
#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#endif

#include "numeric/files.h"

namespace varisp {

namespace {

#if !defined(_WIN32)
// Whether this process may make entries in a directory (its effective ids and privileges, and
// a file system mounted read-only), as creating a file there would find.
std::string why_not_writable_directory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return "";
}
#endif

}   // namespace

std::string why_not_appendable(const std::string& path, const std::string& dir) {
#if !defined(_WIN32)
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "";
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        ::close(fd);
        return "";
    }
    if (errno != ENOENT) return std::strerror(errno);
    return why_not_writable_directory(dir.empty() ? "." : dir);
#else
    (void)path, (void)dir;
    return "";
#endif
}

std::string why_not_makeable(const std::string& path) {
#if !defined(_WIN32)
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec).lexically_normal();
    while (!p.empty() && !fs::exists(fs::symlink_status(p, ec)) && p.has_relative_path()) p = p.parent_path();
    return why_not_writable_directory(p.empty() ? "." : p.string());
#else
    (void)path;
    return "";
#endif
}

}   // namespace varisp
