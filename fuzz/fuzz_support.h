// Shared set-up of the fuzz targets: standard output and input on /dev/null, and the data
// file written from the fuzzer's bytes. Run them in a scratch directory: the data file,
// error.txt and the report land in the working directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varisp::fuzz {

// Once per process: a quiet console.
void set_up();

// Writes the bytes as the data file and returns its name.
std::string write_data_file(const std::uint8_t* data, std::size_t size);

}   // namespace varisp::fuzz
