#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/message.h"
#include "report/report.h"

namespace varisp {

void writereport(const ReportSink& out, const std::string& text) {
    if (out.echo) out.echo(text);
    if (out.held != nullptr)
        *out.held += text;
    else
        append_to_file(out.outputfile, text);
}

}   // namespace varisp
