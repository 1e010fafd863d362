/*
 * Turns the arguments after the program name into an Options value. ParseCommandLine takes the
 * command from the first word, then walks the rest: bare words go to TakePositional by position,
 * and dashed words are matched by name against the Specs table, whose setter writes the matching
 * Options field. Names that would carry a secret are refused before that lookup. After the loop,
 * CheckCombination settles the security mode for listen and connect and refuses some options given
 * to the wrong command.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <functional>
#include <optional>
#include <string_view>

namespace corvex::cli {
namespace {

// Returned verbatim by HelpText. Nothing in this file reads it, so its option list, defaults and
// exit statuses must be kept in step with Specs and options.h by hand.
constexpr const char* kHelp = R"(corvex-cli: a command-line peer of the corvex secure messaging library.

Usage:
  corvex-cli listen  [--port N] [--once] [session options]
  corvex-cli connect HOST [PORT] [--user NAME] [session options]
  corvex-cli keygen  -o|--out FILE [--force]
  corvex-cli fingerprint [FILE]
  corvex-cli compress   [INPUT] [-o|--out OUTPUT] [--force]
  corvex-cli decompress [INPUT] [-o|--out OUTPUT] [--force]
  corvex-cli help | --help | --version

Sessions. Standard input lines are chat lines sent to every open session;
  /alert TEXT   send a one-line alert
  /send PATH    send a file (one upload at a time per session; more wait)
  /abort        abort the running upload and drop the waiting ones
  //TEXT        a chat line that starts with '/'
  /quit         close the sessions and exit
At the end of input, corvex-cli waits for its uploads to be acknowledged, then
closes the sessions and exits 0 (a listener first waits for one session).
Received files are stored under their last name component in the downloads
folder once complete; an existing file is never replaced: the new one becomes
"name (1).ext". Offers over the limits below, or larger than the free space,
are refused and the peer is told why.

Session options:
  --port N                     listen: local port (default 2222; 0 picks a free
                               one, announced in the listening line)
  --mode plain|secret|public   security mode (default: public with --key or
                               --trust, secret with --secret-file, else plain;
                               a --mode that would ignore them is refused)
  --secret-file FILE           shared secret (first line); else $CORVEX_SECRET,
                               else a prompt on the terminal
  --key FILE                   own key pair file (made by keygen)
  --trust FINGERPRINT          accept only peer keys with this fingerprint
                               (repeatable; none: any key)
  --trust-file FILE            fingerprints, one per line
  --protocol TEXT              protocol name (default QUORVANE_SOCKETS); a
                               listener refuses any other with code 23
  --users FILE                 listen: users who may sign in, name=password
                               lines (names compared trimmed, case ignored);
                               a peer that gives no user name is refused
                               (code 23) unless --allow-guests is given
  --allow-guests               listen: admit peers that give no user name; a
                               listener without --users needs it unless it is
                               bound to a loopback address (--bind 127.0.0.1)
  --user NAME                  connect: the user name to sign in with
  --password-file FILE         connect: the password (first line); else
                               $CORVEX_PASSWORD, else a prompt on the terminal
  --socks HOST:PORT            connect through a SOCKS proxy
  --socks-version 4|5          (default 5)
  --socks-user NAME            SOCKS 5 user name
  --socks-password-file FILE   SOCKS 5 password; else $CORVEX_SOCKS_PASSWORD
  --bind ADDRESS               local IPv4 address for listening or connecting
  --downloads DIR              folder for received files (default ./Downloads)
  --max-file-size BYTES        largest file a peer may send (default 1G; K, M,
                               G suffixes; at most 2G - 1)
  --max-files N                files a peer may send per session (default 100)
  --compress                   compress every piece of the files we send
  --json                       print one JSON object per event line
  --no-input                   do not read standard input (implies --hold)
  --hold                       at the end of input keep the sessions open until
                               the peer closes them
  --connect-timeout SECONDS    give up when no session is open after this long
                               (exit status 124)
  --idle-timeout SECONDS       close a session when nothing arrived or left for
                               this long (exit status 124); a transfer that
                               keeps moving never times out

Exit status: 0 success; a library code when a session is refused or fails
(8 bad or untrusted key, 11 connection refused, 12 time-out, 21 SOCKS proxy,
22 wrong user name or password, 23 access denied); 64 bad command line,
65 damaged compressed input, 66 cannot read an input, 69 cannot listen,
70 key generation failed, 73 cannot create an output, 74 write error,
75 a file transfer failed or was cut off, 76 socket error, 78 unusable key file, secret, users file or setting,
124 --connect-timeout or --idle-timeout ran out, 130/143 interrupted
(Ctrl-C) or terminated.
)";

using Setter = std::function<bool(Options&, std::string_view value, std::string& error)>;

// One row of the option table. name is matched after the dashes and any '=value' are stripped, and
// set gets an empty value for options that take none.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    // Compared for equality with IsSessionCommand, so the rows where this is false (out, force)
    // are refused by listen and connect.
    bool sessionOnly;  // only listen and connect accept it
    Setter set;
};

// Takes an optional minus sign and decimal digits that fill the whole text, within [low, high];
// '+5', ' 5', '5x', '' and values beyond int fail. out is written only on success, so a rejected
// value leaves the field as it was.
bool ParseInt(std::string_view text, int low, int high, int& out) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

// Binds a pointer to an Options member so a table row needs no lambda of its own; the value is
// stored as given, including an empty one from '--name='.
Setter Text(std::string Options::*field) {
    return [field](Options& o, std::string_view v, std::string&) {
        o.*field = std::string(v);
        return true;
    };
}

// The value is ignored, and no option sets a flag back to false.
Setter Flag(bool Options::*field) {
    return [field](Options& o, std::string_view, std::string&) {
        o.*field = true;
        return true;
    };
}

// The range and the label are captured by value. For example, '--port 70000' gives "--port must be
// a number from 0 to 65535, not '70000'".
Setter Number(int Options::*field, int low, int high, std::string_view what) {
    return [=](Options& o, std::string_view v, std::string& error) {
        if (ParseInt(v, low, high, o.*field)) return true;
        error = std::string(what) + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not '" + std::string(v) + "'";
        return false;
    };
}

// Takes each mode by name or by number. modeGiven lets ResolveMode tell a mode the user chose from
// the default 0; a bad value ends parsing, so setting modeGiven before the check only matters on
// success.
bool SetMode(Options& o, std::string_view v, std::string& error) {
    o.modeGiven = true;
    if (v == "plain" || v == "0") o.mode = 0;
    else if (v == "secret" || v == "1") o.mode = 1;
    else if (v == "public" || v == "2") o.mode = 2;
    else {
        error = "--mode takes plain, secret or public, not '" + std::string(v) + "'";
        return false;
    }
    return true;
}

// A byte count with an optional K, M or G (powers of 1024).
bool SetMaxFileSize(Options& o, std::string_view v, std::string& error) {
    std::int64_t unit = 1;
    std::string_view digits = v;
    // An empty text, or a lone suffix such as 'K', leaves no digits, and ParseInt refuses that.
    if (!v.empty()) {
        const char last = v.back();
        unit = last == 'K' || last == 'k' ? 1 << 10 : last == 'M' || last == 'm' ? 1 << 20 : last == 'G' || last == 'g' ? 1 << 30 : 1;
        if (unit != 1) digits.remove_suffix(1);
    }
    int value = 0;
    // This is the largest count that stays within INT32_MAX once scaled: 2147483647 plain, 2097151
    // for K, 2047 for M and 1 for G. So '1G' is 1073741824 and is accepted, while '2G' and '2048M'
    // fail the range check.
    const int most = static_cast<int>(std::min<std::int64_t>(INT32_MAX / unit, INT32_MAX));
    if (ParseInt(digits, 0, most, value) && value * unit <= INT32_MAX) {
        o.maxFileSize = value * unit;
        return true;
    }
    error = "--max-file-size takes a byte count below 2G (K, M, G allowed), not '" + std::string(v) + "'";
    return false;
}

// Splits at the last colon, so any colons stay in the host: '::1:1080' gives host '::1' and port
// 1080. A text with no colon, an empty host (':1080') or a port outside 1..65535 is refused.
bool SetSocks(Options& o, std::string_view v, std::string& error) {
    const auto colon = v.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || !ParseInt(v.substr(colon + 1), 1, 65535, o.socksPort)) {
        error = "--socks takes HOST:PORT, not '" + std::string(v) + "'";
        return false;
    }
    o.socksServer = std::string(v.substr(0, colon));
    return true;
}

// Built once, on the first call, and searched linearly by name. The short forms -o and -p are
// mapped to out and port by the parser and are not listed here.
const std::vector<OptionSpec>& Specs() {
    static const std::vector<OptionSpec> specs = {
        {"port", true, true, Number(&Options::port, 0, 65535, "--port")},
        {"once", false, true, Flag(&Options::once)},
        {"mode", true, true, SetMode},
        {"secret-file", true, true, Text(&Options::secretFile)},
        {"key", true, true, Text(&Options::keyFile)},
        {"trust", true, true,
         [](Options& o, std::string_view v, std::string&) {
             o.trusted.emplace_back(v);
             return true;
         }},
        {"trust-file", true, true, Text(&Options::trustFile)},
        {"protocol", true, true, Text(&Options::protocol)},
        {"users", true, true, Text(&Options::usersFile)},
        {"allow-guests", false, true, Flag(&Options::allowGuests)},
        {"user", true, true, Text(&Options::user)},
        {"password-file", true, true, Text(&Options::passwordFile)},
        {"socks", true, true, SetSocks},
        {"socks-version", true, true, Number(&Options::socksVersion, 4, 5, "--socks-version")},
        {"socks-user", true, true, Text(&Options::socksUser)},
        {"socks-password-file", true, true, Text(&Options::socksPasswordFile)},
        {"bind", true, true, Text(&Options::bindAddress)},
        {"downloads", true, true, Text(&Options::downloads)},
        {"max-file-size", true, true, SetMaxFileSize},
        {"max-files", true, true, Number(&Options::maxFiles, 0, 1000000, "--max-files")},
        {"compress", false, true, Flag(&Options::compressPieces)},
        {"json", false, true, Flag(&Options::json)},
        {"no-input", false, true, Flag(&Options::noInput)},
        {"hold", false, true, Flag(&Options::hold)},
        {"connect-timeout", true, true, Number(&Options::connectTimeoutSeconds, 0, 86400 * 365, "--connect-timeout")},
        {"idle-timeout", true, true, Number(&Options::idleTimeoutSeconds, 0, 86400 * 365, "--idle-timeout")},
        {"timeout", true, true,
         [](Options&, std::string_view, std::string& error) {
             // This row's setter always fails, so --timeout gets this explanation rather than
             // 'unknown option'; for commands other than listen and connect, the session-only
             // check answers first.
             error = "--timeout was split: --connect-timeout limits the wait for a session, --idle-timeout a "
                     "session without traffic";
             return false;
         }},
        {"out", true, false, Text(&Options::output)},
        {"force", false, false, Flag(&Options::force)},
    };
    return specs;
}

// Options that hold secrets are refused by name, with the safe way to give them.
bool RefuseSecretOption(std::string_view name, std::string& error) {
    // Runs on the stripped name before the table lookup, so '--password=x' is refused with advice
    // instead of being reported as unknown. The advice names the file form: 'password' points to
    // --password-file, and 'private-key' points to --key. True means refused.
    static constexpr std::string_view kSecretNames[] = {"secret", "password", "socks-password", "private-key"};
    for (const auto secret : kSecretNames) {
        if (name == secret) {
            error = "--" + std::string(name) +
                    " is not accepted: secrets on the command line are visible to other users; use --" +
                    std::string(name == "private-key" ? "key" : std::string(name) + "-file") +
                    " or the environment";
            return true;
        }
    }
    return false;
}

// Only the first word is matched here, exactly and case-sensitively. '--version' counts only in
// this position: later on the line it is not in Specs and is reported as an unknown option.
bool ParseCommandName(std::string_view word, Command& command) {
    static const std::pair<std::string_view, Command> kNames[] = {
        {"listen", Command::Listen},           {"connect", Command::Connect},
        {"keygen", Command::Keygen},           {"fingerprint", Command::Fingerprint},
        {"compress", Command::Compress},       {"decompress", Command::Decompress},
        {"help", Command::Help},               {"--help", Command::Help},
        {"-h", Command::Help},                 {"--version", Command::Version},
    };
    for (const auto& [name, value] : kNames) {
        if (word == name) {
            command = value;
            return true;
        }
    }
    return false;
}

// Help and Version count as other commands, so after them --out and --force are accepted and
// session options are refused.
bool IsSessionCommand(Command c) { return c == Command::Listen || c == Command::Connect; }

// Positional arguments: connect HOST [PORT]; fingerprint/compress/decompress [INPUT].
bool TakePositional(Options& o, std::string_view value, int index, std::string& error) {
    // index counts bare words from 0 after the command. connect takes HOST then PORT; the
    // positional PORT must be 1..65535 while --port also allows 0, and both write port, so the
    // last one wins. listen and keygen take none.
    switch (o.command) {
        case Command::Connect:
            if (index == 0) {
                o.host = std::string(value);
                return true;
            }
            if (index == 1) return Number(&Options::port, 1, 65535, "PORT")(o, value, error);
            break;
        case Command::Fingerprint:
        case Command::Compress:
        case Command::Decompress:
            if (index == 0) {
                o.input = std::string(value);
                return true;
            }
            break;
        default: break;
    }
    error = "unexpected argument '" + std::string(value) + "'";
    return false;
}

const char* ModeName(std::int32_t mode) { return mode == 2 ? "public" : mode == 1 ? "secret" : "plain"; }

// Keys and secrets name their mode; a mode that would ignore them would run a
// session the user believes protected in the clear.
bool ResolveMode(Options& o, std::string& error) {
    // Only --secret-file counts for secret mode, so --mode secret with no file implies nothing and
    // the given mode stands.
    const bool keys = !o.keyFile.empty() || !o.trusted.empty() || !o.trustFile.empty();
    const bool secret = !o.secretFile.empty();
    if (keys && secret) {
        error = "--secret-file belongs to --mode secret and --key/--trust to --mode public; give only one of them";
        return false;
    }
    // For example, '--key k' without --mode gives mode 2, while '--key k --mode plain' is refused
    // with 'need --mode public; with --mode plain they would be ignored'. With neither kind given,
    // implied equals the current mode and any --mode passes.
    const std::int32_t implied = keys ? 2 : secret ? 1 : o.mode;
    if (!o.modeGiven) {
        o.mode = implied;
        return true;
    }
    if (implied == o.mode) return true;
    error = std::string(keys ? "--key/--trust" : "--secret-file") + " need --mode " + ModeName(implied) +
            "; with --mode " + ModeName(o.mode) + " they would be ignored";
    return false;
}

bool CheckCombination(Options& o, std::string& error) {
    if (IsSessionCommand(o.command) && !ResolveMode(o, error)) return false;
    // These checks form one else-if chain, so only the first problem is reported. The result is
    // error.empty(), which relies on error arriving empty; no setter writes it on success.
    if (o.command == Command::Connect && o.host.empty()) error = "connect needs a HOST";
    else if (o.command == Command::Keygen && (o.output.empty() || o.output == "-"))
        error = "keygen needs --out FILE (a private key is never written to standard output)";
    else if (o.command == Command::Listen && !o.user.empty()) error = "--user belongs to connect; a listener uses --users";
    else if (o.command == Command::Connect && o.once) error = "--once belongs to listen";
    else if (o.command == Command::Connect && !o.usersFile.empty()) error = "--users belongs to listen";
    else if (o.command == Command::Connect && o.allowGuests) error = "--allow-guests belongs to listen";
    return error.empty();
}

}  // namespace

const char* HelpText() { return kHelp; }
const char* VersionText() { return "corvex-cli 0.1.0\n"; }

// options is reset first, so nothing from an earlier call survives, and the first error ends the
// parse.
bool ParseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
    options = Options{};
    if (arguments.empty()) {
        error = "no command given";
        return false;
    }
    if (!ParseCommandName(arguments[0], options.command)) {
        error = "unknown command '" + arguments[0] + "'";
        return false;
    }
    int positional = 0;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string_view word = arguments[i];
        // A bare word, a lone '-' (standard input or output) or anything after '--' is positional.
        // Any other word of two or more characters starting with '-' is an option, so '-5' is
        // looked up as an option.
        if (onlyPositional || word == "-" || word.size() < 2 || word[0] != '-') {
            if (!TakePositional(options, word, positional++, error)) return false;
            continue;
        }
        if (word == "--") {
            onlyPositional = true;
            continue;
        }
        // Help anywhere ends the parse at once, skipping the later words and CheckCombination, so
        // 'connect --help' prints help even without a HOST.
        if (word == "-h" || word == "--help") {
            options.command = Command::Help;
            return true;
        }
        // One dash or two strip alike: '-port' equals '--port', and '-o', '--o' and '--out' all
        // reach out.
        std::string_view name = word.substr(word.starts_with("--") ? 2 : 1);
        if (name == "o") name = "out";
        if (name == "p") name = "port";
        std::optional<std::string_view> inlineValue;
        // '--port=0' gives name 'port' and value '0', and '--out=' gives an empty value.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (RefuseSecretOption(name, error)) return false;
        const OptionSpec* spec = nullptr;
        for (const auto& candidate : Specs())
            if (candidate.name == name) spec = &candidate;
        if (spec == nullptr) {
            error = "unknown option '" + std::string(word) + "'";
            return false;
        }
        if (spec->sessionOnly != IsSessionCommand(options.command)) {
            error = "option --" + std::string(name) + " does not apply to " + arguments[0];
            return false;
        }
        std::string_view value;
        // A value from the next word is taken even if it starts with '-', so '--out --force' sets
        // out to '--force'.
        if (spec->takesValue) {
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < arguments.size()) value = arguments[++i];
            else {
                error = "option --" + std::string(name) + " needs a value";
                return false;
            }
        } else if (inlineValue) {
            error = "option --" + std::string(name) + " takes no value";
            return false;
        }
        if (!spec->set(options, value, error)) return false;
    }
    // Applied after all words, so --no-input brings --hold whatever their order.
    if (options.noInput) options.hold = true;
    return CheckCombination(options, error);
}

}  // namespace corvex::cli
