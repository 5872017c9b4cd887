// Shared set-up of the fuzz targets: a private working directory (error.txt and reports
// land there), standard output and input on /dev/null, and the data file written from the
// fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varisp::fuzz {

// Once per process: working directory and quiet console.
void set_up();

// Writes the bytes as the data file and returns its name.
std::string write_data_file(const std::uint8_t* data, std::size_t size);

}  // namespace varisp::fuzz
