// How a set of tables replaces the one in a directory so that no reader ever meets a mixed
// set, whatever happens to the run:
// - a writing run holds an exclusive lock on DIR itself from its check of the files to its
//   last rename; a second run is refused;
// - each table is written whole (and flushed to the disk) as DIR/.NAME.part;
// - DIR/.varisp.commit then lists the tables to move: from that instant the new set is
//   complete, and whoever meets the list (the next run, read_tables) finishes its renames;
// - the tables are renamed in a fixed order, run.tsv last, and the list removed;
// - .part files without a list are a set that was never complete: the next run removes them.
// run.tsv also records a digest of the four other tables, so that a set put together by hand
// from two runs is refused when read.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "varisp.h"

namespace varisp {

// Under a hold: finishes an interrupted commit and removes the .part files of a set that was
// never complete.
void recover_tables(const std::string& dir);

// Under a hold: the named files with their contents replace those of dir as one set, in the
// order given (the last one last). Throws FatalError when a file cannot be written.
struct TableFile {
    std::string name, text;
};
void commit_tables(const std::string& dir, const std::vector<TableFile>& files);

// Before reading: an interrupted commit of a run that is gone is finished; a commit in
// progress is waited for (a few seconds at most; then FatalError).
void settle_tables(const std::string& dir);

// A digest of a table's bytes (64-bit FNV-1a, in hexadecimal).
std::string table_digest(const std::string& text);

}   // namespace varisp
