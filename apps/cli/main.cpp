// corvex-cli: the command-line peer.
#include <iostream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/offline_commands.h"
#include "cli/options.h"
#include "cli/session_command.h"

int main(int argc, char** argv) {
    using namespace corvex::cli;
    // argv[0], the program path, is dropped, and the rest is copied for the parser.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (!ParseCommandLine(arguments, options, error)) {
        std::cerr << "corvex-cli: " << error << "\nTry 'corvex-cli --help'.\n";
        return kExitUsage;
    }
    // Help and version print fixed texts; every other command returns its own status, with listen
    // and connect sharing RunSession.
    switch (options.command) {
        case Command::Help: std::cout << HelpText(); return kExitOk;
        case Command::Version: std::cout << VersionText(); return kExitOk;
        case Command::Keygen: return RunKeygen(options);
        case Command::Fingerprint: return RunFingerprint(options);
        case Command::Compress: return RunCompress(options);
        case Command::Decompress: return RunDecompress(options);
        case Command::Listen:
        case Command::Connect: return RunSession(options);
    }
    // Each Command enumerator returns inside the switch, so only a value outside them reaches this
    // line.
    return kExitUsage;
}
