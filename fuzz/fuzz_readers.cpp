// Fuzzes the data-file readers: header, individuals, types and locations.
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "input/dataset.h"
#include "numeric/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varisp::fuzz::set_up();
    const std::string path = varisp::fuzz::write_data_file(data, size);
    try {
        (void)varisp::read_datafile(path);   // header, individuals, types, locations
    } catch (const varisp::FatalError&) {
    }
    return 0;
}
