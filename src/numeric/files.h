// Appending to files so that no text is mixed or half-written: the report, and the files a
// program writes beside it (src/varisp.h offers what a program needs of them).
#pragma once

#include <cstdio>
#include <string>

namespace varisp {

// Appends text to the named file in one piece: opened once, locked against the other runs of
// the program while it is written (two runs appending to one file never interleave), closed.
// The error file, when it is a pipe that nobody reads, is not waited for. If the file cannot
// be opened, throws FatalError with "error in writing <text> : cannot open file"; if the text
// cannot be written whole, the file is cut back to its size before (no half text is left) and
// FatalError carries write_failure(filename, reason).
void append_to_file(const std::string& filename, const std::string& text);

// "\nerror in writing FILE (reason): the file is left as it was", reason the system's words for
// the errno value error.
std::string write_failure(const std::string& filename, int error);

// A file appended to in one piece: opened once (made when missing), then, at append, locked
// against the other runs of the program while the text is written, and closed. A text that
// cannot be written whole is taken back out of a regular file (ftruncate to its size before).
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // wait_for_reader: a pipe without a reader is waited for; else the open fails (ENXIO).
    bool open(const std::string& filename, bool wait_for_reader = true);
    bool is_open() const;
    bool append(const std::string& text);   // then closed
    bool close();
    int error() const { return error_; }   // the errno value of a failed open or append

private:
#if !defined(_WIN32)
    int fd_ = -1;
#else
    std::FILE* file_ = nullptr;
#endif
    int error_ = 0;
};

// The same without the error: whether the text was written (wait_for_reader: a pipe without
// a reader is waited for; else such a pipe takes nothing, and that counts as written), and in
// *error the errno value when it was not.
bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader,
                  int* error = nullptr);

// The same, where a pipe that nobody reads is not waited for: "" when written, else
// write_failure (also declared in src/varisp.h).
std::string append_text(const std::string& path, const std::string& text);

// Empties a regular file (made when missing); a pipe or device is left alone.
void empty_file(const std::string& filename);

// Why a file could not be appended to, in the system's words ("Permission denied"), or ""
// when it can: a regular file is opened for appending and closed (nothing in it changes); a
// file that does not exist yet needs a directory `dir` (where it would be made, links
// followed) that the program may write; a pipe or a device is taken as it comes.
std::string why_not_appendable(const std::string& path, const std::string& dir);

// Why a directory could not be made at path (with its missing parents), or "" when it can:
// the nearest ancestor that exists must be a directory the program may write.
std::string why_not_makeable(const std::string& path);

// Standard input, output and error that are closed when the program starts are opened on
// /dev/null, so that no file the program opens takes their place (a report would otherwise
// receive the console's text as well). A program calls it first of all.
void keep_standard_streams();

}   // namespace varisp
