// Linux: values sealed with libsodium's secretbox under a per-user key.
//
// A protected value is Base64 (the original alphabet, with padding) of
//   nonce (24 random bytes) | Poly1305 tag (16) | XSalsa20 of the value's UTF-8
// so a value changed on disk, or sealed under another key, does not open.
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo/core/demo_files.h"
#include "demo/core/linux/key_store.h"
#include "demo/core/protector.h"
#include "platform/text.h"

namespace corvex::demo {
namespace {

static_assert(kKeySize == crypto_secretbox_KEYBYTES);

// Bytes that may hold a secret: wiped when they go.
class TSecretBytes {
public:
    explicit TSecretBytes(std::size_t size) : bytes_(size) {}
    ~TSecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    unsigned char* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void resize(std::size_t size) { bytes_.resize(size); }  // only ever shrinks here

private:
    std::vector<unsigned char> bytes_;
};

std::u16string Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// The stores in the order they are asked for a key, and the order in which
// a new key is placed. Auto asks the key file first: when one exists the
// program has been using it (no Secret Service was there then), and a key
// made in the service now would leave every value sealed under the file's
// key unreadable. A new key goes to the service when one answers.
struct TStoreChoice {
    std::vector<std::unique_ptr<TKeyStore>> findOrder;
    bool createInReverse = false;
};

TStoreChoice StoresChosenByEnvironment() {
    const char* choice = std::getenv("CORVEX_DEMO_KEYSTORE");
    const std::string name = choice != nullptr ? choice : "auto";
    const auto keyFile = DemoFilesFor("corvexdemo").configuration.parent_path() / "protection.key";
    TStoreChoice stores;
    if (name == "file") {
        stores.findOrder.push_back(MakeKeyFileStore(keyFile));
    } else if (name == "secret-service") {
        stores.findOrder.push_back(MakeSecretServiceStore());
    } else {
        if (name != "auto")
            std::fprintf(stderr, "corvexdemo: CORVEX_DEMO_KEYSTORE=%s is none of file, secret-service, auto; using auto\n",
                         name.c_str());
        stores.findOrder.push_back(MakeKeyFileStore(keyFile));
        stores.findOrder.push_back(MakeSecretServiceStore());
        stores.createInReverse = true;
    }
    return stores;
}

class TUserProtector final : public TProtector {
public:
    explicit TUserProtector(TStoreChoice stores)
        : stores_(std::move(stores.findOrder)),
          createInReverse_(stores.createInReverse),
          key_(sodium_init() >= 0 ? static_cast<unsigned char*>(sodium_malloc(kKeySize)) : nullptr) {}
    ~TUserProtector() override { sodium_free(key_); }  // wipes the key

    std::u16string Protect(std::u16string_view value) override {
        if (!HaveKey(true)) return {};
        std::string plain = platform::WideToUtf8(value);
        TSecretBytes sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
        randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), sealed.data(), key_);
        sodium_memzero(plain.data(), plain.size());
        std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
        text.resize(std::strlen(text.c_str()));
        return std::u16string(text.begin(), text.end());
    }

    std::optional<std::u16string> Unprotect(std::u16string_view stored) override {
        std::string text;
        for (char16_t c : stored) {
            if (c > 0x7F) return std::nullopt;  // no Base64 of ours
            text += static_cast<char>(c);
        }
        TSecretBytes sealed(text.size());
        std::size_t size = 0;
        const char* end = nullptr;
        if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr, &size, &end,
                              sodium_base64_VARIANT_ORIGINAL) != 0 ||
            end != text.data() + text.size() || size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
            return std::nullopt;
        // Only a value that looks sealed needs the key: clear-text values load
        // without ever asking the key stores.
        if (!HaveKey(false)) return std::nullopt;
        const std::size_t cipherSize = size - crypto_secretbox_NONCEBYTES;
        TSecretBytes plain(cipherSize - crypto_secretbox_MACBYTES);
        if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES, cipherSize,
                                       sealed.data(), key_) != 0)
            return std::nullopt;
        std::string utf8(reinterpret_cast<const char*>(plain.data()), plain.size());
        auto value = platform::Utf8ToWide(utf8);
        sodium_memzero(utf8.data(), utf8.size());
        return value;
    }

    std::u16string LastError() const override { return Wide(error_); }

private:
    // The key from the first store that holds one; made anew (in the first
    // store of the creation order that answers) only when every store
    // answered that it has none or is not there.
    // Making one while a store refuses its key would orphan every value
    // sealed under the refused one.
    bool HaveKey(bool mayCreate) {
        if (haveKey_) return error_.clear(), true;
        if (key_ == nullptr) return error_ = "The protection library cannot start", false;
        bool refused = false;
        std::string firstReason;
        std::vector<TKeyStore*> open;
        for (auto& store : stores_) {
            std::string reason;
            const TKeyLookup lookup = store->Find(key_, reason);
            if (lookup == TKeyLookup::Found) return haveKey_ = true, error_.clear(), true;
            sodium_memzero(key_, kKeySize);  // a refused key may have been read in part
            if (lookup == TKeyLookup::Missing) open.push_back(store.get());
            refused = refused || lookup == TKeyLookup::Refused;
            if (firstReason.empty()) firstReason = reason;
        }
        error_ = firstReason.empty() ? "There is no protection key yet" : firstReason;
        if (!mayCreate || refused || open.empty()) return false;
        randombytes_buf(key_, kKeySize);
        std::string reason;
        if (createInReverse_) std::reverse(open.begin(), open.end());
        for (TKeyStore* store : open)
            if (store->Create(key_, reason)) return haveKey_ = true, error_.clear(), true;
        error_ = reason;
        sodium_memzero(key_, kKeySize);
        return false;
    }

    std::vector<std::unique_ptr<TKeyStore>> stores_;  // in the order they are asked for a key
    bool createInReverse_;
    unsigned char* key_;  // guarded memory of libsodium, kKeySize bytes
    bool haveKey_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<TProtector> MakeUserProtector() {
    return std::make_unique<TUserProtector>(StoresChosenByEnvironment());
}

}  // namespace corvex::demo
