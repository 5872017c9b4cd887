#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "numeric/files.h"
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

struct HeldReport::File {
    AppendFile file;
};

HeldReport::HeldReport(std::string outputfile, std::function<void(const std::string& text)> echo)
    : file_(std::make_unique<File>()) {
    sink_.outputfile = std::move(outputfile);
    sink_.held = &text_;
    // Opened once, at the first piece, where a file that cannot be opened stops the run.
    sink_.echo = [this, echo = std::move(echo)](const std::string& text) {
        if (echo) echo(text);
        AppendFile& file = file_->file;
        if (!file.is_open() && !file.open(sink_.outputfile))
            throw FatalError("error in writing " + text + " : cannot open file", false);
    };
}

HeldReport::~HeldReport() = default;

void HeldReport::append() {
    // Not appended whole: taken back out of the file, said like any fatal error.
    AppendFile& file = file_->file;
    if (file.is_open() && !file.append(text_))
        throw FatalError(write_failure(sink_.outputfile, file.error()));
}

}   // namespace varisp
