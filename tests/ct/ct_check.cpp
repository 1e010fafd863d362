// The constant-time check (ctgrind / TIMECOP method): runs private-key code
// with its secret inputs marked undefined for valgrind memcheck, which then
// reports every conditional jump or move and every memory address that
// depends on them. Run it through scripts/ct-check, which runs each part
// under valgrind and judges the reports.
//
//   ct_check rsa             the private-key decryption, blinding included:
//                            private key and blinding randomness secret
//   ct_check aes             the portable AES engine (key schedule, CBC
//                            encryption and decryption): key and data secret
//   ct_check sliding-window  the sliding-window power that public operations
//                            keep (the private-key path of before), with a
//                            secret exponent: must be reported, which shows
//                            that the check sees what it is there to see
//
// Results are marked public again only to compare them with the expected
// ones; a wrong result is exit status 1, a usage error 2.
//
// The rsa part runs each kernel the processor offers. Valgrind's virtual
// processor reports no MULX/ADX, so there only the portable kernels run; the
// assembly kernels are straight-line code whose loops count limbs, with no
// branch or address on the values.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "crypto/aes.h"
#include "crypto/base64.h"
#include "crypto/bigint.h"
#include "crypto/bigint_montgomery.h"
#include "crypto/ct.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "foundation/secret.h"
#include "platform/random.h"

namespace corvex {
namespace {

// The blinding's randomness, marked secret as it leaves the generator.
void SecretRandom(void* bytes, std::size_t count) {
    platform::SecureRandomBytes(bytes, count);
    ct::MarkSecret(bytes, count);
}

bool SameAfterDeclassifying(const TSecretBytes& got, std::string_view expected) {
    ct::MarkPublic(got.data(), got.size());
    return got.view() == expected;
}

// A key pair (made before anything is marked), and messages of one block, of
// several blocks, and a cipher text that no message gives (its blocks decrypt
// above 2^(k-1), the peers' long form).
int CheckRsa() {
    std::string publicText, privateText;
    while (!MakeKeyPair(publicText, privateText)) {
    }
    const std::string publicKey = Base64Decode(publicText);
    const TSecretBytes privateKey(Base64Decode(privateText));
    const TSecretBytes half = NewKeyHalf();
    std::string longMessage;
    for (int i = 0; i < 300; ++i) longMessage += static_cast<char>(i * 37 + 11);
    struct Case {
        const char* name;
        std::string message;
    };
    const Case cases[] = {{"key half", std::string(half.view())}, {"three blocks", longMessage}};

    int failures = 0;
    for (const auto kernels : {montgomery::KernelChoice::Portable, montgomery::KernelChoice::Assembly}) {
        if (montgomery::SelectKernels(kernels) != kernels) continue;
        const char* kernelName = kernels == montgomery::KernelChoice::Assembly ? "assembly" : "portable";
        for (const Case& c : cases) {
            const std::string cipher = EncryptWithPublicKey(c.message, publicKey);
            TSecretBytes secretKey = privateKey;
            ct::MarkSecret(secretKey.data(), secretKey.size());
            const TSecretBytes message = DecryptWithPrivateKey(cipher, publicKey, secretKey, SecretRandom);
            if (!SameAfterDeclassifying(message, c.message)) {
                std::printf("rsa (%s kernels, %s): wrong message\n", kernelName, c.name);
                ++failures;
            }
        }
        // Not a cipher text of any message: the result is garbage, but its
        // computation must not branch on secrets either.
        std::string garbage(publicKey.size(), '\xff');
        TSecretBytes secretKey = privateKey;
        ct::MarkSecret(secretKey.data(), secretKey.size());
        const TSecretBytes message = DecryptWithPrivateKey(garbage, publicKey, secretKey, SecretRandom);
        ct::MarkPublic(message.data(), message.size());
        std::printf("rsa (%s kernels): decrypted %zu bytes of garbage\n", kernelName, message.size());
    }
    return failures == 0 ? 0 : 1;
}

int CheckAes() {
    SelectAesEngine(AesEngine::Portable);
    std::uint8_t key[16];
    std::uint8_t data[64];
    std::uint8_t iv[16];
    platform::SecureRandomBytes(key, sizeof key);
    platform::SecureRandomBytes(data, sizeof data);
    platform::SecureRandomBytes(iv, sizeof iv);
    std::uint8_t plain[sizeof data];
    std::memcpy(plain, data, sizeof data);
    ct::MarkSecret(key, sizeof key);
    ct::MarkSecret(data, sizeof data);

    const TAes128 aes(key);  // the key schedule
    aes.EncryptCbc(iv, data, sizeof data);
    aes.DecryptCbc(iv, data, sizeof data);
    ct::MarkPublic(data, sizeof data);
    if (std::memcmp(data, plain, sizeof data) != 0) {
        std::printf("aes: the round trip changed the data\n");
        return 1;
    }
    return 0;
}

int CheckSlidingWindow() {
    TBigInt modulus, exponent, base, result;
    modulus.Number.assign(16, 0x9E3779B97F4A7C15ULL);
    exponent.Number.assign(16, 0);
    platform::SecureRandomBytes(exponent.Number.data(), exponent.Number.size() * sizeof(std::uint64_t));
    exponent.Number.back() |= std::uint64_t{1} << 62;  // normalised, below the modulus
    exponent.Number.back() &= ~(std::uint64_t{1} << 63);
    BigFromUint64(3, base);
    ct::MarkSecret(exponent.Number.data(), exponent.Number.size() * sizeof(std::uint64_t));
    BigPowMod(base, exponent, modulus, result);
    ct::MarkPublic(result.Number.data(), result.Number.size() * sizeof(std::uint64_t));
    return 0;
}

}  // namespace
}  // namespace corvex

int main(int argc, char** argv) {
    const std::string_view part = argc == 2 ? argv[1] : "";
    if (part == "rsa") return corvex::CheckRsa();
    if (part == "aes") return corvex::CheckAes();
    if (part == "sliding-window") return corvex::CheckSlidingWindow();
    std::fprintf(stderr, "usage: ct_check rsa|aes|sliding-window (under valgrind: scripts/ct-check)\n");
    return 2;
}
