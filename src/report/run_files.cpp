// The files of a run, checked before anything is written (check_files of src/varisp.h).
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "numeric/files.h"
#include "numeric/message.h"
#include "report/schema.h"
#include "varisp.h"

namespace varisp {

namespace {

namespace fs = std::filesystem;

// A path with every link followed, dangling ones too (as far as they lead), and the rest
// made absolute and normal: where a file would be written.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return fs::weakly_canonical(p, ec).lexically_normal();
}

// What stands at a path (links followed): a regular file, a directory, or something else
// (a pipe, a device), or nothing.
enum class Kind { none, regular, directory, other };
Kind kind_of(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return Kind::none;
    if (fs::is_regular_file(st)) return Kind::regular;
    return fs::is_directory(st) ? Kind::directory : Kind::other;
}

// Whether two paths name one file: the same device and inode when both exist (links and hard
// links resolved), else the same path once every link is followed. Pipes and devices
// (/dev/stdin, /dev/null) are not files to compare.
bool same_file(const std::string& a, const std::string& b) {
    const Kind ka = kind_of(a), kb = kind_of(b);
    if (ka == Kind::other || kb == Kind::other) return false;
    std::error_code ec;
    if (ka != Kind::none && kb != Kind::none) return fs::equivalent(a, b, ec);
    return resolved(a) == resolved(b);
}

// Whether path is dir or lies inside it, links followed.
bool inside(const std::string& path, const std::string& dir) {
    const fs::path p = resolved(path), d = resolved(dir);
    auto pi = p.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
        if (di->empty()) continue;   // a trailing separator
        if (pi == p.end() || *pi != *di) return false;
    }
    return true;
}

// Whether a file can be created in dir and written: a probe file made and removed.
bool writable_directory(const fs::path& dir) {
    const fs::path probe = dir / format(".varisp-probe-%08x", std::random_device()());
    bool ok = false;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        file << "probe";
        file.close();
        ok = bool(file);
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return ok;
}

void check_tables(const RunFiles& files) {
    const std::string& dir = files.tables;
    if (inside(files.outputfile, dir))
        throw ArgumentError("OUTPUTFILE", files.outputfile, "is or leads into the tables directory " + dir,
                            true);
    if (inside(files.datafile, dir) && kind_of(files.datafile) != Kind::other) {
        for (const char* table : kTableFiles) {
            if (same_file((fs::path(dir) / table).string(), files.datafile))
                throw ArgumentError("tables", dir, "holds the data file as " + std::string(table), true);
        }
    }
    if (!files.log.empty() && inside(files.log, dir) && kind_of(files.log) != Kind::other) {
        throw ArgumentError("tables", dir,
                            files.log + " is or leads into it, and a run that fails empties " + files.log,
                            true);
    }
    const Kind k = kind_of(dir);
    if (k != Kind::none && k != Kind::directory)
        throw ArgumentError("tables", dir, "is not a directory", true);
    if (k == Kind::none) {   // made when the run holds it: where it is made must take it
        const std::string why = why_not_makeable(dir);
        if (!why.empty()) throw ArgumentError("tables", dir, "cannot be made (" + why + ")", true);
        return;
    }
    if (!writable_directory(dir)) throw ArgumentError("tables", dir, "cannot be written to", true);
    std::error_code ec;
    for (const char* table : kTableFiles) {
        const fs::path path = fs::path(dir) / table;
        const Kind tk = kind_of(path.string());
        if (tk != Kind::none && tk != Kind::regular)
            throw ArgumentError("tables", dir, "holds " + std::string(table) + " that is not a file", true);
        const fs::perms perms = fs::status(path, ec).permissions();
        if (tk == Kind::regular && (perms & fs::perms::owner_write) == fs::perms::none)
            throw ArgumentError("tables", dir, "holds a read-only " + std::string(table), true);
    }
}

}   // namespace

void check_files(const RunFiles& files) {
    const bool log = !files.log.empty();
    if (log && same_file(files.datafile, files.log))
        throw ArgumentError("DATAFILE", files.datafile, "is " + files.log + ", which every run empties",
                            true);
    if (same_file(files.outputfile, files.datafile)) {
        throw ArgumentError("OUTPUTFILE", files.outputfile,
                            "is the data file: the report would be appended to the data", true);
    }
    if (log && same_file(files.outputfile, files.log)) {
        throw ArgumentError("OUTPUTFILE", files.outputfile,
                            "is " + files.log + ", which every run empties: the report would be lost", true);
    }
    if (kind_of(files.outputfile) == Kind::directory)
        throw ArgumentError("OUTPUTFILE", files.outputfile, "is a directory", true);
    if (!files.tables.empty()) check_tables(files);
    // The report is appended at the end of the run: a file or directory that cannot take it is
    // refused now, before the run empties error.txt or makes the tables directory.
    const std::string why =
        why_not_appendable(files.outputfile, resolved(files.outputfile).parent_path().string());
    if (!why.empty())
        throw ArgumentError("OUTPUTFILE", files.outputfile, "cannot be written (" + why + ")", true);
}

}   // namespace varisp
