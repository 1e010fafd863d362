// keygen and fingerprint.
#include <iostream>

#include "cli/exit_status.h"
#include "cli/key_file.h"
#include "cli/offline_commands.h"
#include "common/paths.h"
#include "library/keys.h"
#include "platform/console.h"

namespace corvex::cli {

int RunKeygen(const Options& options) {
    KeyPairTexts keys;
    std::string privateText;  // made in one buffer by the Base64 encoder
    // MakeKeyPair reports success and fills both texts. The private text then enters TSecretBytes,
    // and the plain string is passed to WipeString before the result is checked, so both paths
    // wipe it.
    const bool made = MakeKeyPair(keys.publicKey, privateText);
    keys.privateKey = privateText;
    WipeString(privateText);
    if (!made) {
        std::cerr << "corvex-cli: key generation failed its self-test; try again\n";
        return kExitSoftware;
    }
    // The fingerprint printed on success is the one written into the file; both are taken from the
    // same public text.
    const std::string fingerprint = TakeFingerprint(keys.publicKey);
    std::string error;
    // On failure, the --force hint is added only when --force was not given, and standard output
    // stays empty.
    if (!platform::WriteOwnerOnlyFile(options.output, FormatKeyFile(keys, fingerprint), options.force, error)) {
        std::cerr << "corvex-cli: cannot create key file " << options.output << ": " << error
                  << (options.force ? "" : " (an existing file is replaced only with --force)") << "\n";
        return kExitCannotCreate;
    }
    std::cout << fingerprint << "\n";
    return kExitOk;
}

int RunFingerprint(const Options& options) {
    KeyPairTexts keys;
    std::string error;
    // Empty or '-' means standard input, read to its end into TSecretBytes because the text may be
    // a whole key file, private key included.
    if (options.input.empty() || options.input == "-") {
        TSecretBytes text;  // a whole key file may come this way
        char c;
        while (std::cin.get(c)) text.push_back(c);
        if (!ParseKeyFile(text, keys, error)) {
            std::cerr << "corvex-cli: standard input: " << error << "\n";
            return kExitConfig;
        }
    } else if (!ReadKeyFile(options.input, keys, error)) {
        std::cerr << "corvex-cli: " << error << "\n";
        return kExitConfig;
    }
    const std::string fingerprint = TakeFingerprint(keys.publicKey);
    // An empty fingerprint is taken to mean the Base64 did not decode.
    if (fingerprint.empty()) {
        std::cerr << "corvex-cli: the public key text is not valid Base64\n";
        return kExitConfig;
    }
    std::cout << fingerprint << "\n";
    return kExitOk;
}

}  // namespace corvex::cli
