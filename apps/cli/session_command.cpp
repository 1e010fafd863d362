/*
 * Catches Ctrl-C and TERM before the runner exists, then returns its exit status.
 */
#include "cli/session_command.h"

#include "cli/session_runner.h"

namespace corvex::cli {

int RunSession(const Options& options) {
    SessionRunner::CatchInterrupts();
    SessionRunner runner(options);
    return runner.Run();
}

}  // namespace corvex::cli
