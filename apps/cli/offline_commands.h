// The subcommands that need no session: keygen, fingerprint, compress and
// decompress. Each returns the process exit status and prints its result to
// standard output, its errors (one clear line) to standard error.
#pragma once
#include "cli/options.h"

namespace corvex::cli {

int RunKeygen(const Options& options);
int RunFingerprint(const Options& options);
// Filters in the library's chunked compressed format. Damaged input to
// decompress is an error (kExitDamagedInput) that leaves no output file, and
// nothing on standard output.
int RunCompress(const Options& options);
int RunDecompress(const Options& options);

}  // namespace corvex::cli
