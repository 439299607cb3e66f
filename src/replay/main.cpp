// rovelin-replay [--diagnostics PATH] [SCRIPT]
// rovelin-replay --verify [SCRIPT]
// Reads a JSON Lines script (a file, or standard input) and prints what the
// engine decided, as JSON Lines; or checks that a recorded session replays to
// the frames it recorded. See docs/replay.md.

#include "Replay.h"

#include <rovelin/ScrollDiagnostics.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

int usage() {
    std::cerr << "usage: rovelin-replay [--diagnostics PATH] [SCRIPT.jsonl]\n"
                 "       rovelin-replay --verify [SCRIPT.jsonl]\n";
    return 2;
}

// Standard input or a pipe cannot be read twice: the script goes into a
// temporary file, unlinked at once, that the check and the run then share.
bool spool(std::istream& input, std::fstream& copy, std::string& problem) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/rovelin-replay-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    ::close(fd);
    copy.open(name, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ::unlink(name.c_str());
    if (!copy) {
        problem = "cannot open a temporary file";
        return false;
    }
    char chunk[1 << 16];
    try {
        while (input) {
            input.read(chunk, sizeof chunk);
            copy.write(chunk, input.gcount());
        }
    } catch (...) {
        input.setstate(std::ios::badbit);
    }
    if (input.bad()) {
        problem = "cannot be read";
        return false;
    }
    copy.flush();
    if (!copy) {
        problem = "cannot be kept in a temporary file";
        return false;
    }
    return true;
}

// Status 0 when the recorded frames and verdicts replay exactly, 4 with the
// first difference when they do not.
int verifyRun(std::istream& input, const std::string& name) {
    using rovelin::replay::VerifyResult;
    const VerifyResult result = rovelin::replay::verifyScript(input);
    switch (result.status) {
    case VerifyResult::matched:
        std::cout << "rovelin-replay: " << name << ": " << result.frames << " frames and " << result.verdicts
                  << " verdicts replayed as recorded\n";
        std::cout.flush();
        return std::cout ? 0 : 1;
    case VerifyResult::differs:
    case VerifyResult::scriptFault:
        std::cerr << "rovelin-replay: " << name;
        if (result.error.line) std::cerr << ":" << result.error.line;
        std::cerr << ": " << result.error.message << '\n';
        return result.status == VerifyResult::differs ? 4 : 2;
    case VerifyResult::engineFault:
        std::cerr << "rovelin-replay: " << name << ": " << result.error.message << '\n';
        return 3;
    }
    return 3;
}

} // namespace

int main(int argc, char** argv) {
    using namespace rovelin::replay;
    std::string diagnostics;
    if (const char* value = std::getenv(rovelin::ScrollDiagnostics::environmentVariable)) diagnostics = value;
    const char* scriptPath = nullptr;
    bool verify = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verify") == 0) {
            verify = true;
        } else if (std::strcmp(argv[i], "--diagnostics") == 0) {
            if (++i == argc) return usage();
            diagnostics = argv[i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else if (!scriptPath && argv[i][0] != '-') {
            scriptPath = argv[i];
        } else {
            return usage();
        }
    }

    const std::string name = scriptPath ? printable(scriptPath, 256) : "<stdin>";
    auto fail = [&name](const ParseError& error) {
        std::cerr << "rovelin-replay: " << name;
        if (error.line) std::cerr << ":" << error.line;
        std::cerr << ": " << error.message << '\n';
        return 2;
    };

    std::ifstream file;
    if (scriptPath) {
        file.open(scriptPath, std::ios::binary);
        if (!file) return fail({0, "cannot be read"});
    }
    std::error_code ignored;
    const bool rereadable = scriptPath && std::filesystem::is_regular_file(scriptPath, ignored);
    std::fstream copy;
    if (!rereadable) {
        std::string problem;
        if (!spool(scriptPath ? static_cast<std::istream&>(file) : std::cin, copy, problem)) return fail({0, problem});
    }
    std::istream& input = rereadable ? static_cast<std::istream&>(file) : copy;

    // Checked whole first, so that a bad script prints nothing; then read
    // again, line by line, for the run.
    input.seekg(0);
    if (const std::optional<ParseError> error = checkScript(input)) return fail(*error);
    input.clear();
    input.seekg(0);
    if (!input) return fail({0, "cannot be read again"});

    if (verify) return verifyRun(input, name);

    std::ios::sync_with_stdio(false);
    const RunResult result = runScript(input, std::cout, diagnostics);
    switch (result.status) {
    case RunResult::complete:
        break;
    case RunResult::scriptFault:
        // The file changed between the check and the run.
        return fail(result.error);
    case RunResult::engineFault:
        std::cout.flush();
        std::cerr << "rovelin-replay: " << name << ": " << result.error.message << '\n';
        return 3;
    }
    return std::cout ? 0 : 1;
}
