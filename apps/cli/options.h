// The command line of corvex-cli: subcommands, options and the help text.
//
// Secrets never come from the command line, where other users can read them
// in the process list: options name files, and the environment or a terminal
// prompt stand in when no file is given (see secrets.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/transfer_protocol.h"

namespace corvex::cli {

enum class Command { Help, Version, Listen, Connect, Keygen, Fingerprint, Compress, Decompress };

inline constexpr const char* kDefaultProtocol = "QUORVANE_SOCKETS";
inline constexpr int kDefaultPort = 2222;
// What a peer may send us unless the user says otherwise: enough for ordinary
// files, far from what fills a disk.
inline constexpr std::int64_t kDefaultMaxFileSize = std::int64_t{1} << 30;
inline constexpr int kDefaultMaxFiles = apps::kDefaultMaxFilesPerSession;

struct Options {
    Command command = Command::Help;

    // Sessions.
    std::string host;                     // connect
    int port = kDefaultPort;              // connect: remote port; listen: local port
    bool once = false;                    // listen: exit after the first session ends
    std::int32_t mode = 0;                // 0 plain, 1 shared secret, 2 public keys
    bool modeGiven = false;               // --mode was on the command line
    std::string secretFile;               // mode 1
    std::string keyFile;                  // mode 2: own key pair
    std::vector<std::string> trusted;     // mode 2: fingerprints of trusted peer keys
    std::string trustFile;                // mode 2: one fingerprint per line
    std::string protocol = kDefaultProtocol;
    std::string usersFile;                // listen: name=password lines
    bool allowGuests = false;             // listen: admit peers that give no user name
    std::string user;                     // connect: the name to sign in with
    std::string passwordFile;             // connect
    std::string socksServer;
    int socksPort = 1080;
    int socksVersion = 5;
    std::string socksUser;
    std::string socksPasswordFile;
    std::string bindAddress;              // local address of our sockets
    std::string downloads = "Downloads";  // folder for received files
    std::int64_t maxFileSize = kDefaultMaxFileSize;  // largest file a peer may send us
    int maxFiles = kDefaultMaxFiles;                 // files a peer may send per session
    bool compressPieces = false;          // compress every piece of files we send
    bool json = false;                    // one JSON object per event line
    bool noInput = false;                 // never read standard input
    bool hold = false;                    // end of input does not close the session
    int connectTimeoutSeconds = 0;        // no session open after this long: give up (0: no limit)
    int idleTimeoutSeconds = 0;           // close a session quiet this long (0: no limit)

    // keygen, fingerprint, compress, decompress.
    std::string input;   // "-" or empty: standard input
    std::string output;  // "-" or empty: standard output
    bool force = false;  // replace an existing output (key file, compress, decompress)
};

// Parses argv[1..]. False with `error` set for a bad command line; the caller
// prints the error and the usage line and exits with kExitUsage.
bool ParseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error);

// The full help text (corvex-cli help, -h, --help).
const char* HelpText();
const char* VersionText();

}  // namespace corvex::cli
