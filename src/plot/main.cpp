// varisp-plot REPORT [-o OUT.svg] [--run K]: the correlogram of a varisp report as an SVG.
// --run K picks the K-th run of the file (from 1; default the last); --run 0 lists them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "plot/report_parser.h"
#include "plot/svg.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "varisp-plot: %s\n", message.c_str());
    return 1;
}

}   // namespace

int main(int argc, char** argv) {
    std::string report_path, out_path;
    long run_number = -1;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-o" && a + 1 < argc) {
            out_path = argv[++a];
        } else if (arg == "--run" && a + 1 < argc) {
            char* end = nullptr;
            run_number = std::strtol(argv[++a], &end, 10);
            if (*end != '\0' || run_number < 0) return fail("--run needs a number of 0 or more");
        } else if (report_path.empty() && !arg.empty() && arg[0] != '-') {
            report_path = arg;
        } else {
            return fail("usage: varisp-plot REPORT [-o OUT.svg] [--run K]");
        }
    }
    if (report_path.empty()) return fail("usage: varisp-plot REPORT [-o OUT.svg] [--run K]");
    std::ifstream in(report_path, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf())) return fail("cannot read " + report_path);
    const std::vector<varisp::plot::RunReport> runs = varisp::plot::parse_report(text.str());
    if (runs.empty()) return fail(report_path + " is not a varisp report (no run found)");
    if (run_number == 0) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            std::printf("%zu\t%s%s\n", k + 1, runs[k].inputfile.c_str(),
                        runs[k].complete ? "" : "\t(cut short)");
        }
        return 0;
    }
    if (run_number > long(runs.size())) {
        return fail("run " + std::to_string(run_number) + " does not exist: " + report_path + " holds " +
                    std::to_string(runs.size()) + " run(s)");
    }
    const std::size_t index = run_number < 0 ? runs.size() - 1 : std::size_t(run_number - 1);
    const varisp::plot::RunReport& run = runs[index];
    if (!run.complete) {
        return fail("run " + std::to_string(index + 1) + " of " + report_path +
                    " stopped before its results tables");
    }
    if (out_path.empty()) {
        const std::size_t slash = report_path.find_last_of('/');
        const std::size_t dot = report_path.find_last_of('.');
        out_path = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                        ? report_path.substr(0, dot)
                        : report_path) +
                   ".svg";
    }
    std::ofstream out(out_path, std::ios::binary);
    out << varisp::plot::render_svg(run);
    out.close();
    if (!out) return fail("cannot write " + out_path);
    return 0;
}
