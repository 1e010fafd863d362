// Linux: where the per-user protection key lives. Two stores: a key file
// readable by the user only, and the desktop's Secret Service (libsecret).
//
// A key is kKeySize raw bytes in memory the caller owns (libsodium's guarded
// memory); stores copy it in and out and wipe their own copies.
//
// Thread: one caller at a time. Failure: the result says how the store
// answered and `error` says why when it did not answer with a key.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace corvex::demo {

inline constexpr std::size_t kKeySize = 32;  // crypto_secretbox_KEYBYTES

enum class TKeyLookup {
    Found,        // the key is in `key`
    Missing,      // the store answers and holds no key: one may be made there
    Unavailable,  // the store is not there at all (no session bus, no Secret Service)
    Refused,      // a key may be there but is not usable or not safe: none may be made anywhere
};

class TKeyStore {
public:
    virtual ~TKeyStore() = default;
    virtual TKeyLookup Find(unsigned char* key, std::string& error) = 0;
    // Stores a new key; called only after Find answered Missing. The key file
    // is made exclusively, so a key made meanwhile by another program is never
    // replaced.
    virtual bool Create(const unsigned char* key, std::string& error) = 0;
};

// The key file at `file`, created exclusively with mode 0600 (its folder 0700
// when made here), never followed through a symbolic link, refused when it
// is no regular file, is not the user's, or group or others have any access.
std::unique_ptr<TKeyStore> MakeKeyFileStore(std::filesystem::path file);

// The Secret Service on the session bus, under the schema
// "org.corvex.demo.ProtectionKey". Answers Unavailable at once when there is
// no session bus; a call that gets no answer is given up after a while
// (Refused), so a stuck service never hangs the program.
std::unique_ptr<TKeyStore> MakeSecretServiceStore();

}  // namespace corvex::demo
