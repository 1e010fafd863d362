// listen and connect: run sessions until they end; the exit status tells how.
#pragma once
#include "cli/options.h"

namespace corvex::cli {

int RunSession(const Options& options);

}  // namespace corvex::cli
