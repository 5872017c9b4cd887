// Appending to files so that no text is mixed or half-written: the report and error.txt of
// the console program, and the error file's name. The console program reaches these through
// src/varisp.h.
#pragma once

#include <cstdio>
#include <string>

namespace varisp {

inline constexpr const char* kErrorFileName = "error.txt";

// Appends text to the named file in one piece: opened once, locked against the other runs of
// the program while it is written (two runs appending to one file never interleave), closed.
// The error file, when it is a pipe that nobody reads, is not waited for. If the file cannot
// be opened or written, throws FatalError with "error in writing <text> : cannot open file",
// not for the error file.
void append_to_file(const std::string& filename, const std::string& text);

// A file appended to in one piece: opened once (made when missing), then, at append, locked
// against the other runs of the program while the text is written, and closed.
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

private:
#if !defined(_WIN32)
    int fd_ = -1;
#else
    std::FILE* file_ = nullptr;
#endif
};

// The same without the error: whether the text was written (wait_for_reader: a pipe without
// a reader is waited for; else such a pipe takes nothing, and that counts as written).
bool append_whole(const std::string& filename, const std::string& text, bool wait_for_reader);

// Empties a regular file (made when missing); a pipe or device is left alone.
void empty_file(const std::string& filename);

}   // namespace varisp
