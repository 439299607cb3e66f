// rovelin-replay [--diagnostics PATH] [SCRIPT]
// Reads a JSON Lines script (a file, or standard input) and prints what the
// engine decided, as JSON Lines. See docs/replay.md.

#include "Replay.h"

#include <rovelin/ScrollDiagnostics.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {
int usage() {
    std::cerr << "usage: rovelin-replay [--diagnostics PATH] [SCRIPT.jsonl]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    std::string diagnostics;
    if (const char* value = std::getenv(rovelin::ScrollDiagnostics::environmentVariable)) diagnostics = value;
    const char* scriptPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--diagnostics") == 0) {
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

    std::ifstream file;
    if (scriptPath) {
        file.open(scriptPath);
        if (!file) {
            std::cerr << "rovelin-replay: " << scriptPath << ": cannot be read\n";
            return 2;
        }
    }
    std::istream& input = scriptPath ? static_cast<std::istream&>(file) : std::cin;
    auto parsed = rovelin::replay::parseScript(input);
    if (const auto* error = std::get_if<rovelin::replay::ParseError>(&parsed)) {
        std::cerr << "rovelin-replay: " << (scriptPath ? scriptPath : "<stdin>");
        if (error->line) std::cerr << ":" << error->line;
        std::cerr << ": " << error->message << '\n';
        return 2;
    }
    std::ios::sync_with_stdio(false);
    rovelin::replay::runScript(std::get<rovelin::replay::Script>(parsed), std::cout, diagnostics);
    return std::cout ? 0 : 1;
}
