/*
 * Runs shell commands for tests and captures what they print, inside a throwaway directory. A live
 * ScratchDir moves the whole process there, so the relative capture files of run_command land in
 * it and vanish with it. run_varisp only builds the command line and passes it on.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace varisp::test {

ScratchDir::ScratchDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array.
    char templ[] = "/tmp/varisp-test-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = templ;
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    // Restores owner access in case a test removed it, since remove_all must list and unlink
    // entries. The error_code overloads report failures without throwing from the destructor.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the semicolon, so the text is flushed before the path is
    // returned.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
}

std::string ScratchDir::read(const std::string& name) const { return read_file(path(name)); }

bool ScratchDir::exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProcessResult run_command(const std::string& command, const std::string& input) {
    const std::string in_path = "stdin.varisp-test", out_path = "stdout.varisp-test";
    const std::string err_path = "stderr.varisp-test";
    std::ofstream(in_path, std::ios::binary) << input;
    std::string line = command;
    line.append(" < ").append(in_path).append(" > ").append(out_path).append(" 2> ").append(err_path);
    ProcessResult result;
    const int raw = std::system(line.c_str());
    // An exit code of 3 gives 3; death by signal gives -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.console = read_file(out_path);
    result.errors = read_file(err_path);
    for (const std::string& path : {in_path, out_path, err_path}) std::remove(path.c_str());
    return result;
}

ProcessResult run_varisp(const std::string& data, const std::string& out, const std::string& input) {
    // Single quotes keep a path with spaces as one shell argument.
    return run_command(std::string(VARISP_BINARY) + " '" + data + "' '" + out + "'", input);
}

}   // namespace varisp::test
