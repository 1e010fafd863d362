// The RSA layer against OpenSSL: keys made by OpenSSL work in our block scheme
// and each one-block cipher text is the textbook m^65537 mod n; keys we make
// are sound RSA keys by OpenSSL's arithmetic.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <random>
#include <string>

#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "support/key_pair.h"
#include "crypto/rsa.h"

namespace corvex {
namespace {

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Context = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// Owns a fresh BIGNUM, released through BN_free when the pointer goes out of scope.
Bignum NewBignum() { return Bignum(BN_new(), BN_free); }

// Reads the bytes as a big-endian unsigned value, so leading zero bytes carry no weight and an
// empty string gives zero.
Bignum FromBytes(const std::string& bytes) {
    return Bignum(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                            nullptr),
                  BN_free);
}

// Writes the minimal big-endian form, with no leading zero bytes. The one-block check below relies
// on this form to compare cipher text exactly.
std::string ToBytes(const BIGNUM* value) {
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(value)), '\0');
    BN_bn2bin(value, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

struct OpenSslKey {
    std::string modulus;
    std::string privateExponent;
};

// EVP_RSA_gen uses OpenSSL's default public exponent 65537, which the textbook check assumes. Only
// n and d are copied out as big-endian bytes, and d is wiped with BN_clear_free before it is
// freed.
OpenSslKey GenerateWithOpenSsl(unsigned bits) {
    EVP_PKEY* key = EVP_RSA_gen(bits);
    EXPECT_NE(key, nullptr);
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d), 1);
    OpenSslKey result{ToBytes(n), ToBytes(d)};
    BN_free(n);
    BN_clear_free(d);
    EVP_PKEY_free(key);
    return result;
}

std::string RandomBytes(std::mt19937& rng, std::size_t count) {
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

TEST(RsaOracle, OneBlockCipherTextIsTheTextbookPowerOfMarkedMessage) {
    Context context(BN_CTX_new(), BN_CTX_free);
    std::mt19937 rng(44);
    for (unsigned bits : {1024u, 768u, 2048u}) {
        const OpenSslKey key = GenerateWithOpenSsl(bits);
        const Bignum n = FromBytes(key.modulus);
        Bignum e = NewBignum();
        BN_set_word(e.get(), 65537);
        for (std::size_t length : {0u, 1u, 8u, 45u, 95u, 100u}) {
            // A block carries at most bits - 1 bits, which must hold three marker bits plus the
            // message bits. For 768 bits, 95 bytes gives 763 bits and is kept, while 100 bytes
            // gives 803 bits and is skipped. For 1024 bits, both are kept.
            if (8 * length + 3 > bits - 1) continue;  // more than one block
            const std::string message = RandomBytes(rng, length);
            // The marker "111" stands right in front of the message bits.
            const Bignum marked = FromBytes(std::string(1, '\x07') + message);
            Bignum expected = NewBignum();
            ASSERT_EQ(BN_mod_exp(expected.get(), marked.get(), e.get(), n.get(), context.get()), 1);
            const std::string cipher = EncryptWithPublicKey(message, key.modulus);
            // The comparison is against OpenSSL's minimal bytes, so a one-block cipher text must
            // carry no leading zero bytes.
            EXPECT_EQ(cipher, ToBytes(expected.get())) << bits << " bits, " << length << " bytes";
            EXPECT_EQ(DecryptWithPrivateKey(cipher, key.modulus, key.privateExponent).view(), message);
        }
    }
}

TEST(RsaOracle, OpenSslKeysCarryLongMessagesInManyBlocks) {
    std::mt19937 rng(45);
    const OpenSslKey key = GenerateWithOpenSsl(1024);
    // With a 1024-bit key, a block holds at most 1023 bits, so each of these lengths needs several
    // blocks.
    for (std::size_t length : {127u, 128u, 300u, 1000u}) {
        std::string message = RandomBytes(rng, length);
        message[0] = '\0';  // leading zero bytes must survive too
        const std::string cipher = EncryptWithPublicKey(message, key.modulus);
        ASSERT_FALSE(cipher.empty());
        EXPECT_EQ(DecryptWithPrivateKey(cipher, key.modulus, key.privateExponent).view(), message) << length;
    }
}

TEST(RsaOracle, OurKeyPairsAreSoundByOpenSslArithmetic) {
    Context context(BN_CTX_new(), BN_CTX_free);
    std::mt19937 rng(46);
    for (int i = 0; i < 4; ++i) {
        std::string publicText, privateText;
        ASSERT_TRUE(testing::MakeWorkingKeyPair(publicText, privateText));
        // The base64 texts decode to the big-endian modulus and private exponent.
        const Bignum n = FromBytes(Base64Decode(publicText));
        const Bignum d = FromBytes(Base64Decode(privateText));
        EXPECT_GE(BN_num_bits(n.get()), 1000);
        EXPECT_LE(BN_num_bits(n.get()), 1024);
        // A product of two primes, not a prime itself.
        EXPECT_EQ(BN_check_prime(n.get(), context.get(), nullptr), 0);
        Bignum e = NewBignum();
        BN_set_word(e.get(), 65537);
        for (int j = 0; j < 8; ++j) {
            // At most 800 bits of message lie below a modulus of at least 1000 bits, so m < n.
            // Raising to e and then d must give back exactly m.
            const Bignum m = FromBytes(RandomBytes(rng, 100));
            Bignum c = NewBignum();
            Bignum back = NewBignum();
            ASSERT_EQ(BN_mod_exp(c.get(), m.get(), e.get(), n.get(), context.get()), 1);
            ASSERT_EQ(BN_mod_exp(back.get(), c.get(), d.get(), n.get(), context.get()), 1);
            EXPECT_EQ(BN_cmp(back.get(), m.get()), 0);
        }
    }
}

}  // namespace
}  // namespace corvex
