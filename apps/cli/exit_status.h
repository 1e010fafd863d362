// Exit statuses of corvex-cli.
//
// A session that the library refuses or ends with one of its own codes (1 to
// 112) exits with that code, so scripts see the library's reason directly:
// 8 bad encryption key or untrusted peer key, 11 connection refused, 12
// time-out, 21 SOCKS proxy failure, 22 wrong user name or password, 23 access
// denied (protocol refused). The program's own statuses lie in 64..78 and
// 124, numbers the library's code table leaves empty.
#pragma once
#include <cstdint>

namespace corvex::cli {

enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 64,          // bad command line
    kExitDamagedInput = 65,   // decompress: the input is not in the compressed format
    kExitNoInput = 66,        // an input file cannot be opened or read
    kExitUnavailable = 69,    // cannot listen on the port
    kExitSoftware = 70,       // key generation failed its self-test
    kExitIncomplete = 75,     // sessions ended in order, but a file transfer failed or was cut off
    kExitCannotCreate = 73,   // an output file cannot be created
    kExitIoError = 74,        // writing an output failed
    kExitNetwork = 76,        // a socket error (its number is in the message)
    kExitConfig = 78,         // a key file, secret, users file or setting is unusable
    kExitTimeout = 124,       // --timeout ran out
};

// The exit status for a session that ended with the library's code `code`:
// 0 and 1 (closed by the peer in order, or by us) are success.
int SessionExitStatus(std::int32_t code);

}  // namespace corvex::cli
