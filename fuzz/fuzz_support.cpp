/*
 * Readies the process once, then turns each fuzzer input into a file under one fixed name,
 * aborting if any step fails.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace varisp::fuzz {

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
}

std::string write_data_file(const std::uint8_t* data, std::size_t size) {
    const std::string name = "data.txt";
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) std::abort();
    // An empty input skips the write and still leaves an empty file.
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    // Outputs of the previous input go, so each run starts without them.
    std::remove("error.txt");
    std::remove("out.txt");
    return name;
}

}   // namespace varisp::fuzz
