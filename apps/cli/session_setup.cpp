// Settings of the facade from the command line, secrets from files, the
// environment or the terminal, and the start of listening or connecting.
#include <fstream>

#include "cli/exit_status.h"
#include "cli/key_file.h"
#include "common/paths.h"
#include "cli/secrets.h"
#include "cli/session_runner.h"
#include "platform/files.h"
#include "platform/text.h"

namespace corvex::cli {

using apps::PathFromUtf8;
namespace {

using platform::Utf8ToWide;

bool Refuse(EventWriter& events, int& status, int code, const std::string& message) {
    events.Error(message);
    status = code;
    return false;
}

// Only this machine can reach a listener bound to 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address) { return address.starts_with("127."); }

// Key, secret, users and password files hold what only their owner should
// read; another user of the machine could take it from a readable one.
void WarnIfReadableByOthers(EventWriter& events, const Options& options) {
    for (const std::string* path : {&options.keyFile, &options.secretFile, &options.usersFile, &options.passwordFile,
                                    &options.socksPasswordFile}) {
        if (!path->empty() && platform::ReadableByOthers(*path))
            events.Warning(*path + " is readable by other users of this machine; make it private (chmod 600 " +
                           *path + ")");
    }
}

// A secret's UTF-8 as the library's wide text, for one call that takes it;
// the wide copy is wiped after the call.
template <class Use>
void WithWideSecret(std::string_view utf8, Use&& use) {
    std::u16string wide = Utf8ToWide(utf8);  // built in one buffer
    use(static_cast<const std::u16string&>(wide));
    WipeString(wide);
}

}  // namespace

bool SessionRunner::Configure(int& status) {
    protocol_ = Utf8ToWide(options_.protocol);
    WarnIfReadableByOthers(events_, options_);
    if (!ConfigureSecurity(status) || !ConfigureSocks(status)) return false;
    if (options_.command == Command::Listen) {
        library_.SetServerAddress(Utf8ToWide(options_.bindAddress));
        // Without a users file every peer signs in as a guest: anyone who can
        // reach the port could chat and fill the downloads folder.
        if (options_.usersFile.empty() && !options_.allowGuests && !IsLoopbackAddress(options_.bindAddress))
            return Refuse(events_, status, kExitConfig,
                          "a listener without --users admits anyone who reaches it; give --users FILE, "
                          "--allow-guests, or --bind 127.0.0.1");
        std::string error;
        if (!options_.usersFile.empty() && !users_.Load(options_.usersFile, error))
            return Refuse(events_, status, kExitConfig, error);
    } else {
        library_.SetClientAddress(Utf8ToWide(options_.bindAddress));
        TSecretBytes password;
        std::string error;
        const SecretSource source{options_.passwordFile, "CORVEX_PASSWORD",
                                  options_.user.empty() ? "" : "Password for " + options_.user + ": "};
        const SecretOutcome outcome = ReadSecret(source, password, error);
        if (outcome == SecretOutcome::Unreadable) return Refuse(events_, status, kExitConfig, error);
        // Signing in without one would only end in "wrong password" at the peer.
        if (outcome == SecretOutcome::Missing && !options_.user.empty())
            return Refuse(events_, status, kExitConfig,
                          "no password for " + options_.user +
                              ": give --password-file FILE, set $CORVEX_PASSWORD or run on a terminal");
        WithWideSecret(password, [&](const std::u16string& wide) { password_ = wide; });
    }
    return true;
}

bool SessionRunner::ConfigureSecurity(int& status) {
    library_.SetSecurityMode(options_.mode);
    std::string error;
    if (options_.mode == 1) {
        TSecretBytes secret;
        const SecretSource source{options_.secretFile, "CORVEX_SECRET", "Shared secret: "};
        const SecretOutcome outcome = ReadSecret(source, secret, error);
        if (outcome == SecretOutcome::Unreadable) return Refuse(events_, status, kExitConfig, error);
        if (outcome == SecretOutcome::Missing || secret.empty())
            return Refuse(events_, status, kExitConfig,
                          "--mode secret needs a shared secret: --secret-file FILE, $CORVEX_SECRET or a terminal");
        WithWideSecret(secret, [&](const std::u16string& wide) { library_.SetSecretKey(wide); });
        // The engine keys its cipher from the 8-bit form of the secret; a
        // character that form cannot hold would weaken the key, so the
        // handshake would be refused with code 8. Say why before connecting.
        if (!library_.SecretKeyExact())
            return Refuse(events_, status, kExitConfig,
                          "the shared secret holds characters the 8-bit code page cannot represent; use another "
                          "secret");
    }
    if (options_.mode == 2) {
        if (options_.keyFile.empty())
            return Refuse(events_, status, kExitConfig,
                          "--mode public needs --key FILE (make one with 'corvex-cli keygen --out FILE')");
        KeyPairTexts keys;
        if (!ReadKeyFile(options_.keyFile, keys, error)) return Refuse(events_, status, kExitConfig, error);
        if (keys.privateKey.empty())
            return Refuse(events_, status, kExitConfig, options_.keyFile + " holds no private key");
        library_.SetPublicKey(Utf8ToWide(keys.publicKey));
        WithWideSecret(keys.privateKey, [&](const std::u16string& wide) { library_.SetPrivateKey(wide); });
    }
    std::string trusted;
    for (const auto& fingerprint : options_.trusted) trusted += (trusted.empty() ? "" : ",") + fingerprint;
    if (!options_.trustFile.empty()) {
        std::ifstream in(PathFromUtf8(options_.trustFile), std::ios::binary);
        if (!in) return Refuse(events_, status, kExitConfig, "cannot read " + options_.trustFile);
        std::string line;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (!line.empty() && line.front() != '#') trusted += (trusted.empty() ? "" : ",") + line;
        }
    }
    library_.SetFingerprints(Utf8ToWide(trusted));
    return true;
}

bool SessionRunner::ConfigureSocks(int& status) {
    if (options_.socksServer.empty()) return true;
    library_.SetSocksServer(Utf8ToWide(options_.socksServer));
    library_.SetSocksPort(options_.socksPort);
    library_.SetSocksVersion(options_.socksVersion);
    library_.SetSocksUsername(Utf8ToWide(options_.socksUser));
    TSecretBytes password;
    std::string error;
    const SecretSource source{options_.socksPasswordFile, "CORVEX_SOCKS_PASSWORD",
                              options_.socksUser.empty() ? "" : "SOCKS password for " + options_.socksUser + ": "};
    const SecretOutcome outcome = ReadSecret(source, password, error);
    if (outcome == SecretOutcome::Unreadable) return Refuse(events_, status, kExitConfig, error);
    if (outcome == SecretOutcome::Missing && !options_.socksUser.empty())
        return Refuse(events_, status, kExitConfig,
                      "no SOCKS password for " + options_.socksUser +
                          ": give --socks-password-file FILE, set $CORVEX_SOCKS_PASSWORD or run on a terminal");
    WithWideSecret(password, [&](const std::u16string& wide) { library_.SetSocksPassword(wide); });
    return true;
}

bool SessionRunner::Start(int& status) {
    if (options_.command == Command::Listen) {
        const std::string address = options_.bindAddress.empty() ? "0.0.0.0" : options_.bindAddress;
        if (!library_.StartListening(options_.port)) {
            const std::int32_t code = library_.ListenError();
            return Refuse(events_, status, kExitUnavailable,
                          "cannot listen on port " + std::to_string(options_.port) + " of " + address + ": " +
                              CodeMessage(code) + " (code " + std::to_string(code) + ")");
        }
        events_.Listening(address, library_.ListeningPort());
        return true;
    }
    events_.Connecting(options_.host, options_.port);
    std::u16string password(password_.view());
    opening_ = library_.OpenSession(Utf8ToWide(options_.host), options_.port, protocol_,
                                    Utf8ToWide(options_.user), password);
    WipeString(password);
    password_.clear();  // the session has its own copy
    if (opening_ == 0) {
        const std::int32_t code = library_.LastError();
        return Refuse(events_, status, SessionExitStatus(code),
                      "cannot connect to " + options_.host + ":" + std::to_string(options_.port) + ": " +
                          CodeMessage(code) + " (code " + std::to_string(code) + ")");
    }
    return true;
}

}  // namespace corvex::cli
