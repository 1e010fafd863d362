#include "cli/session_command.h"

#include <iostream>

#include "cli/exit_status.h"

namespace corvex::cli {

int RunSession(const Options&) {
    std::cerr << "corvex-cli: sessions are not available in this build yet\n";
    return kExitUnavailable;
}

}  // namespace corvex::cli
