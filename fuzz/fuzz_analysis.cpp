// Fuzzes the whole analysis on small inputs: the first bytes choose the answers (analyses
// by type, a few permutations or none, matrices), the rest is the data file.
#include <cstddef>
#include <cstdint>

#include "driver/permute.h"
#include "driver/run.h"
#include "fuzz_support.h"
#include "numeric/message.h"
#include "numeric/random.h"
#include "report/report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varisp::fuzz::set_up();
    if (size < 3) return 0;
    const std::uint8_t options = data[0], perms = data[1], matrices = data[2];
    const std::string path = varisp::fuzz::write_data_file(data + 3, size - 3);
    using namespace varisp;
    try {
        Run r;
        r.inputfile = path;
        r.outputfile = "out.txt";
        read_and_prepare(r);
        if (r.nind > 60) return 0;   // small inputs only: the fuzzer wants many runs
        writeinputsummary(r.inputfile, r.outputfile, r.nind, r.ntypes, r.nvar, r.missval, r.varname,
                          r.nclass, r.maxdist, r.npairs[0], r.meandist[0], r.nadditional, r.nloc[0],
                          r.partic[0]);
        if ((options & 1) && r.ntypes == 2 && r.typecount[1] > 1 && r.typecount[2] > 1) r.ntypes = -2;
        r.nperm = (perms & 1) ? 40 : 0;
        r.matrixopt = matrices % 4;
        reset_generator_table();
        r.ranstate = -int(perms) - 1;
        analyse_and_report(r, (options & 2) ? permute_reference : permute_fast);
    } catch (const FatalError&) {
    }
    return 0;
}
