/*
 * Replaces a set of table files so that an interruption leaves either the old set or one that can
 * be completed. New contents go to hidden .part files, then a list of their names is renamed into
 * place; from that moment the change is decided and only renames remain. A writer first calls
 * hold_tables and keeps the hold through commit_tables, which takes no lock itself. A reader calls
 * settle_tables, which waits for a live writer or finishes the work of a dead one.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "report/table_commit.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "numeric/digest.h"
#include "numeric/message.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <sys/file.h>
#endif

namespace varisp {

namespace fs = std::filesystem;

namespace {

// recover_tables repeats this text as a literal prefix, so both must change together.
constexpr const char* kCommitName = ".varisp.commit";

std::string in_dir(const std::string& dir, const std::string& name) {
    return (fs::path(dir) / name).string();
}
// "moran.tsv" becomes ".moran.tsv.part" in the same directory, which keeps the later rename within
// one file system.
std::string part_of(const std::string& dir, const std::string& name) {
    return in_dir(dir, "." + name + ".part");
}

// The directory's descriptor, locked as asked; null when another process holds it.
#if !defined(_WIN32)
struct Lock {
    int fd = -1;
    ~Lock() {
        if (fd >= 0) ::close(fd);   // closing releases the lock
    }
};

// The lock is the directory's own: nothing is left in it.
std::shared_ptr<Lock> take_lock(const std::string& dir, int how) {
    auto lock = std::make_shared<Lock>();
    // O_CLOEXEC keeps child programs from inheriting the descriptor, which would hold the lock
    // after this process has closed it.
    lock->fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock->fd < 0) return nullptr;
    // LOCK_NB makes a held lock fail at once instead of waiting. Returning null drops the Lock
    // object, whose destructor closes the descriptor.
    if (::flock(lock->fd, how | LOCK_NB) != 0) return nullptr;
    return lock;
}

// Data and names on the disk before what depends on them.
void sync_path(const std::string& path) {
    // Also used on directories, where fsync makes renames and removals durable. It is best effort:
    // failures are not reported.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The tests' fault injection: VARISP_FAULT_AFTER_RENAME=k kills the run after its k-th rename.
void fault_after_rename(int renamed) {
    const char* at = std::getenv("VARISP_FAULT_AFTER_RENAME");
    if (at != nullptr && std::atoi(at) == renamed) std::raise(SIGKILL);
}
#else
// On Windows take_lock always returns a non-null pointer and the other two do nothing, so the
// callers need no conditional code.
struct Lock {};
std::shared_ptr<Lock> take_lock(const std::string&, int) { return std::make_shared<Lock>(); }
void sync_path(const std::string&) {}
void fault_after_rename(int) {}
constexpr int LOCK_EX = 0;
#endif

void write_whole(const std::string& path, const std::string& text) {
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        // Closing before the test brings out errors that appear only when the buffer is flushed,
        // such as a full disk; the destructor would hide them.
        file.close();
        if (!file) throw FatalError(format("\ncannot write %s (%s)", path.c_str(), std::strerror(errno)));
    }
    sync_path(path);
}

std::vector<std::string> listed_tables(const std::string& dir) {
    // A missing list reads as an empty one. Names are separated by line breaks and so cannot
    // contain any.
    std::ifstream in(in_dir(dir, kCommitName), std::ios::binary);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(line);
    }
    return names;
}

// Renames the listed .part files into place, in order; false when one cannot be renamed.
bool finish_commit(const std::string& dir) {
    std::error_code ec;
    int renamed = 0;
    for (const std::string& name : listed_tables(dir)) {
        // If a run died after the first of three renames, the repeat skips that one and does the
        // other two.
        if (!fs::exists(part_of(dir, name), ec)) continue;   // renamed before the interruption
        fs::rename(part_of(dir, name), in_dir(dir, name), ec);
        // The list stays in place on failure, so a later call can resume.
        if (ec) return false;
        fault_after_rename(++renamed);
    }
    // The renames must be durable before the list goes; otherwise a crash could lose some of them
    // with nothing left to say so.
    sync_path(dir);
    fs::remove(in_dir(dir, kCommitName), ec);
    sync_path(dir);
    return true;
}

}   // namespace

TablesHold hold_tables(const std::string& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec))
        throw ArgumentError("tables", dir, "is not a directory", true);
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) throw ArgumentError("tables", dir, "cannot be made (" + ec.message() + ")", true);
    }
    // The lock is taken on the directory itself, so the directory has to exist by now. Recovery
    // follows under the lock, since it would delete the .part files of a running writer.
    std::shared_ptr<Lock> lock = take_lock(dir, LOCK_EX);
    if (!lock)
        throw ArgumentError("tables", dir, "is being written by another run (or cannot be locked)", true);
    recover_tables(dir);
    return lock;
}

void recover_tables(const std::string& dir) {
    std::error_code ec;
    // Finishing comes before the cleanup below, which would remove the .part files that the list
    // still needs.
    if (fs::exists(in_dir(dir, kCommitName), ec) && !finish_commit(dir))
        throw FatalError(
            format("\ncannot finish the interrupted replacement of the tables in %s", dir.c_str()));
    // What is left is a set that was never complete, or the list being written.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test comes first because compare would throw on a name shorter than five
        // characters.
        const bool part = name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
        // ".moran.tsv.part" is removed and ".notes.part" is kept, so a table name needs the .tsv
        // ending for its leftovers to be cleared.
        const bool ours = name.find(".tsv.") != std::string::npos || name.rfind(".varisp.commit", 0) == 0;
        if (part && ours) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

void commit_tables(const std::string& dir, const std::vector<TableFile>& files) {
    recover_tables(dir);
    std::vector<std::string> names;
    try {
        for (const TableFile& f : files) {
            // Recorded before writing, so that a half-written file is removed too.
            names.push_back(f.name);
            write_whole(part_of(dir, f.name), f.text);
        }
        std::string list;
        for (const TableFile& f : files) list += f.name + "\n";
        // Written last and under a temporary name, so a partial list is never taken for a decided
        // change.
        write_whole(in_dir(dir, std::string(kCommitName) + ".part"), list);
    } catch (const FatalError&) {
        std::error_code ignored;
        for (const std::string& name : names) fs::remove(part_of(dir, name), ignored);
        throw FatalError(format("\ncannot write the tables in %s (%s)", dir.c_str(), std::strerror(errno)));
    }
    // From here the new set is whole on the disk: the list says what is left to rename.
    std::error_code ec;
    fs::rename(in_dir(dir, std::string(kCommitName) + ".part"), in_dir(dir, kCommitName), ec);
    if (ec) throw FatalError(format("\ncannot write the tables in %s", dir.c_str()));
    // Makes the list durable before the first old table is overwritten.
    sync_path(dir);
    if (!finish_commit(dir)) throw FatalError(format("\ncannot write the tables in %s", dir.c_str()));
}

void settle_tables(const std::string& dir) {
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (fs::exists(in_dir(dir, kCommitName), ec)) {
        // If the writer finished between the test and the lock, the list is gone and finish_commit
        // has nothing to rename.
        if (std::shared_ptr<Lock> lock = take_lock(dir, LOCK_EX)) {   // its writer is gone
            if (!finish_commit(dir))
                throw FatalError(
                    format("\n%s holds tables of two runs: an interrupted replacement could not be finished",
                           dir.c_str()));
            return;
        }
        // A steady clock keeps the five-second limit independent of changes to the system time.
        if (std::chrono::steady_clock::now() > deadline)
            throw FatalError(format("\nthe tables in %s are being replaced by another run", dir.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string table_digest(const std::string& text) {
    // Zero padding gives at least 16 hex digits: 0x1f prints as 000000000000001f.
    return format("%016llx",
                  static_cast<unsigned long long>(digest_of(kDigestStart, text.data(), text.size())));
}

}   // namespace varisp
