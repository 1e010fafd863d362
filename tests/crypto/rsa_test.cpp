// Key pairs, the RSA block scheme, fingerprints and the peer key check. Key
// generation is slow under emulation, so the suite makes its two key pairs once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/bigint.h"
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "platform/message_queue.h"
#include "platform/random.h"
#include "support/key_pair.h"

namespace corvex {
namespace {

// The two text fields hold the base64 forms. The two key fields hold the decoded big-endian
// modulus and private exponent. SmallPair fills only the key fields.
struct RawPair {
    std::string publicText;
    std::string privateText;
    std::string publicKey;
    std::string privateKey;
};

// Decodes both base64 texts so tests can use raw key bytes alongside the texts.
RawPair Generate() {
    RawPair pair;
    testing::MakeWorkingKeyPair(pair.publicText, pair.privateText);
    pair.publicKey = Base64Decode(pair.publicText);
    pair.privateKey = Base64Decode(pair.privateText);
    return pair;
}

// A hand-made pair from two given primes, for block lengths real keys never have.
RawPair SmallPair(std::uint64_t p, std::uint64_t q) {
    // n = p q, and d is the inverse of 65537 mod (p - 1)(q - 1). For 61 and 53, n = 3233 and phi =
    // 3120. For 3 and 5, n = 15 and phi = 8, so d = 1. The products stay within 64 bits for the
    // primes used here.
    TBigInt n, phi, e, d;
    BigFromUint64(p * q, n);
    BigFromUint64((p - 1) * (q - 1), phi);
    BigFromUint64(65537, e);
    // The inverse exists only when phi is not a multiple of 65537.
    EXPECT_TRUE(BigModInverse(e, phi, d));
    return {"", "", BigToBytes(n), BigToBytes(d)};
}

class KeyPairs : public ::testing::Test {
protected:
    // Both pairs are made once for the whole suite and shared by every KeyPairs test, because key
    // generation is the slow step.
    static void SetUpTestSuite() {
        first_ = new RawPair(Generate());
        second_ = new RawPair(Generate());
    }
    static void TearDownTestSuite() {
        delete first_;
        delete second_;
    }
    static RawPair* first_;
    static RawPair* second_;
};

RawPair* KeyPairs::first_ = nullptr;
RawPair* KeyPairs::second_ = nullptr;

TEST_F(KeyPairs, GeneratedKeysHaveTheirDocumentedShape) {
    for (const RawPair* pair : {first_, second_}) {
        ASSERT_FALSE(pair->publicKey.empty());
        EXPECT_LE(pair->publicKey.size(), 128u);
        EXPECT_GE(pair->publicKey.size(), 120u);
        // A nonzero first byte means the public key is stored in minimal big-endian form.
        EXPECT_NE(pair->publicKey[0], '\0');
        EXPECT_FALSE(pair->privateKey.empty());
        EXPECT_EQ(Base64Encode(pair->publicKey), pair->publicText);
        const std::string fingerprint = TakeFingerprint(pair->publicText);
        // MD5 gives 16 bytes, whose base64 form is 24 characters ending in two padding characters.
        EXPECT_EQ(fingerprint.size(), 24u);
        EXPECT_EQ(fingerprint.substr(22), "==");
        EXPECT_TRUE(KeyPairSelfTest(pair->publicKey, pair->privateKey));
    }
    EXPECT_NE(first_->publicKey, second_->publicKey);
    EXPECT_NE(first_->privateKey, second_->privateKey);
}

TEST_F(KeyPairs, EveryMessageSurvivesARoundTrip) {
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += static_cast<char>(i * 37 + 11);
    struct Case {
        const char* name;
        std::string message;
    };
    // Leading and all-zero messages must come back with their zero bytes intact, which the marker
    // in front of the message makes possible.
    const Case cases[] = {
        {"empty", ""},
        {"one zero byte", std::string(1, '\0')},
        {"eight zero bytes", std::string(8, '\0')},
        {"zero bytes longer than a block", std::string(200, '\0')},
        {"key half", std::string(NewKeyHalf().view())},
        {"self-test text", std::string(kKeyPairTestText)},
        {"three blocks of bytes", longText},
        {"all ones", std::string(128, '\xFF')},
    };
    for (const Case& c : cases) {
        const std::string cipher = EncryptWithPublicKey(c.message, first_->publicKey);
        ASSERT_FALSE(cipher.empty()) << c.name;
        EXPECT_EQ(DecryptWithPrivateKey(cipher, first_->publicKey, first_->privateKey).view(), c.message) << c.name;
    }
    // An 8-byte key half fits one block, so its cipher text is no wider than the modulus.
    EXPECT_LE(EncryptWithPublicKey(NewKeyHalf(), first_->publicKey).size(), 128u);
}

TEST_F(KeyPairs, AWrongKeyGivesGarbageNotAFailure) {
    const std::string half(NewKeyHalf().view());
    const std::string cipher = EncryptWithPublicKey(half, first_->publicKey);
    // Decrypting with a mismatched key reports no error. The tests only require that the bytes
    // differ from the original.
    EXPECT_NE(DecryptWithPrivateKey(cipher, first_->publicKey, second_->privateKey).view(), half);
    EXPECT_NE(DecryptWithPrivateKey(cipher, second_->publicKey, second_->privateKey).view(), half);
    EXPECT_FALSE(KeyPairSelfTest(first_->publicKey, second_->privateKey));
    // A changed cipher text decrypts to something else.
    std::string changed = cipher;
    // Flips one bit in the middle byte of the cipher text.
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x10);
    EXPECT_NE(DecryptWithPrivateKey(changed, first_->publicKey, first_->privateKey).view(), half);
}

TEST(RsaBlocks, SmallKeysCutMessagesIntoManyBlocks) {
    // The moduli 3233, 15 and 65539 × 65543 have 12, 4 and 33 bits, giving blocks of 11, 3 and 32
    // message bits.
    const RawPair pairs[] = {SmallPair(61, 53), SmallPair(3, 5), SmallPair(65539, 65543)};
    for (const RawPair& pair : pairs) {
        for (const std::string& message :
             {std::string(), std::string(3, '\0'), std::string("ab"), std::string(kKeyPairTestText)}) {
            const std::string cipher = EncryptWithPublicKey(message, pair.publicKey);
            ASSERT_FALSE(cipher.empty());
            EXPECT_EQ(DecryptWithPrivateKey(cipher, pair.publicKey, pair.privateKey).view(), message)
                << Base64Encode(pair.publicKey) << " " << message.size();
        }
        EXPECT_TRUE(KeyPairSelfTest(pair.publicKey, pair.privateKey));
    }
}

TEST(RsaBlocks, TwoBitModulusCarriesOneBitPerBlock) {
    // n = 3: blocks of one bit, 1^65537 = 1, and d = 1 inverts it.
    const std::string three = "\x03";
    const std::string cipher = EncryptWithPublicKey("A", three);
    // "111" + 01000001 = 11 blocks of 1 bit, each written as 2 bits; the
    // leading zero bit goes, and three zero bits fill the front to 3 bytes.
    EXPECT_EQ(BitsFromBytes(cipher), "000101010001000000000001");
    EXPECT_EQ(DecryptWithPrivateKey(cipher, three, "\x01").view(), "A");
}

TEST(RsaBlocks, BadKeysAndOversizedInputGiveEmptyResults) {
    const RawPair pair = SmallPair(61, 53);
    struct Case {
        const char* name;
        std::string publicKey;
        std::string privateKey;
        std::string input;
        bool badKeys;
    };
    const Case cases[] = {
        {"empty modulus", "", pair.privateKey, "x", true},
        {"zero modulus", std::string(4, '\0'), pair.privateKey, "x", true},
        {"one-bit modulus", "\x01", pair.privateKey, "x", true},
        {"even modulus", "\x0C\xA2", pair.privateKey, "x", true},
        {"modulus longer than the limit", std::string(kMaxRsaKeyBytes + 1, '\x7F'), pair.privateKey, "x", true},
        {"leading zeros beyond the limit", std::string(kMaxRsaKeyBytes, '\0') + pair.publicKey, pair.privateKey,
         "x", true},
        {"zero private key", pair.publicKey, "", "x", true},
        {"private key with more bits than the modulus", pair.publicKey, std::string("\x10\x00", 2), "x", true},
        {"private key longer than the limit", pair.publicKey, std::string(kMaxRsaKeyBytes + 1, '\x01'), "x", true},
        {"input longer than any cipher text", pair.publicKey, pair.privateKey,
         std::string(kMaxRsaCipherBytes + 1, '\x55'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecryptWithPrivateKey(c.input, c.publicKey, c.privateKey).view(), "") << c.name;
        // Encryption takes no private key, so it is checked only where the private key is the
        // pair's own. In the private-key cases a valid modulus would encrypt normally.
        if (c.privateKey == pair.privateKey) {
            EXPECT_EQ(EncryptWithPublicKey(c.input, c.publicKey), "") << c.name;
        }
        // The last case has valid keys, so its self-test would pass and is not checked.
        if (c.badKeys) {
            EXPECT_FALSE(KeyPairSelfTest(c.publicKey, c.privateKey)) << c.name;
        }
    }
    // A message whose cipher text would pass the limit is refused before any work.
    EXPECT_EQ(EncryptWithPublicKey(std::string(kMaxRsaCipherBytes / 2, 'm'), "\x03"), "");
}

TEST(RsaBlocks, CipherTextOfLeadingZeroBlocksOrUnrelatedBytesNeverFails) {
    const RawPair pair = SmallPair(61, 53);
    for (const std::string& cipher : {std::string(), std::string(40, '\0'), std::string(1, '\x01'),
                                      std::string(kMaxRsaCipherBytes, '\xFF')}) {
        // A garbage block of k bits can decrypt to 2 (k - 1) bits.
        const TSecretBytes message = DecryptWithPrivateKey(cipher, pair.publicKey, pair.privateKey);
        EXPECT_LE(message.size(), 2 * cipher.size() + 3);
    }
}

// The peers' rule for decryption, written plainly on bit strings with the
// variable-time power: blocks of k bits, each m = c^d written in a multiple of
// k - 1 bits, everything up to the first "111" dropped.
std::string DecryptByThePeersRule(std::string_view cipher, std::string_view publicKey, std::string_view privateKey) {
    TBigInt modulus, exponent;
    BigFromBytes(publicKey, modulus);
    BigFromBytes(privateKey, exponent);
    // The block width is the modulus bit length, for example 12 for 3233.
    const std::size_t k = BigBitLength(modulus);
    std::string bits = BitsFromBytes(cipher);
    // Leading zero bits are dropped. An empty or all-zero cipher text leaves no bits, and so
    // yields no message.
    bits.erase(0, std::min(bits.find('1'), bits.size()));
    // Left-padding to a multiple of k aligns the blocks from the end. For example, 30 bits with k
    // = 12 gain 6 zeros and form three blocks.
    if (bits.size() % k != 0) bits.insert(0, k - bits.size() % k, '0');
    std::string messageBits;
    for (std::size_t start = 0; start < bits.size(); start += k) {
        TBigInt block, value;
        BigFromBits(std::string_view(bits).substr(start, k), block);
        // A zero block is not raised to the power.
        if (!BigIsZero(block)) BigPowMod(block, exponent, modulus, value);
        std::string out = BigToBits(value);
        // Each decrypted block is padded to a multiple of k - 1 bits, so a value at or above
        // 2^(k-1) takes 2 (k - 1) bits.
        if (out.size() % (k - 1) != 0) out.insert(0, (k - 1) - out.size() % (k - 1), '0');
        messageBits += out;
    }
    // The first "111" is searched across block boundaries, and everything before it is dropped.
    const std::size_t marker = messageBits.find("111");
    if (marker == std::string::npos) return {};
    return BytesFromBits(std::string_view(messageBits).substr(marker + 3));
}

// The constant-time decryption must give exactly what the rule gives for any
// bytes at all: cipher texts whose blocks decrypt above 2^(k-1) (written in
// 2 (k - 1) bits), blocks that are 0 or n, no marker anywhere, many blocks.
TEST_F(KeyPairs, AnyCipherTextDecryptsAsThePeersRuleSays) {
    std::mt19937 rng(17);
    std::vector<RawPair> pairs = {SmallPair(61, 53), SmallPair(3, 5), SmallPair(65539, 65543), *first_};
    // The two-bit modulus 3 with private exponent 1.
    pairs.push_back({"", "", "\x03", "\x01"});
    for (const RawPair& pair : pairs) {
        const std::size_t keyBytes = pair.publicKey.size();
        for (int i = 0; i < 40; ++i) {
            // Lengths run from 0 to 4 × keyBytes + 2, so cipher texts span several blocks and
            // partial blocks.
            std::string cipher(rng() % (4 * keyBytes + 3), '\0');
            for (char& c : cipher) c = static_cast<char>(rng());
            // Every fifth cipher text starts with a zero byte, exercising the stripping of leading
            // zeros.
            if (i % 5 == 0 && !cipher.empty()) cipher[0] = '\0';
            // A block equal to n is 0 mod n after the power. Two copies of n give two such blocks.
            if (i == 1) cipher = pair.publicKey;  // one block that is n itself
            if (i == 2) cipher = pair.publicKey + pair.publicKey;
            const std::string expected = DecryptByThePeersRule(cipher, pair.publicKey, pair.privateKey);
            EXPECT_EQ(DecryptWithPrivateKey(cipher, pair.publicKey, pair.privateKey).view(), expected)
                << Base64Encode(pair.publicKey) << " cipher " << Base64Encode(cipher);
        }
    }
}

// Randomness is passed in: every block of the cipher text is blinded with a
// fresh draw from the source.
std::size_t draws = 0;
void CountingRandom(void* bytes, std::size_t count) {
    ++draws;
    platform::SecureRandomBytes(bytes, count);
}

// Gives all-zero blinding bytes, which decryption must refuse rather than use.
void ZeroRandom(void* bytes, std::size_t count) { std::memset(bytes, 0, count); }

TEST_F(KeyPairs, EveryBlockIsBlindedWithAFreshDraw) {
    // 300 bytes plus the marker is 2403 bits. That needs three blocks at about 1000 message bits
    // per block.
    std::string message(300, 'm');  // three blocks of a 1024-bit key
    const std::string cipher = EncryptWithPublicKey(message, first_->publicKey);
    draws = 0;
    EXPECT_EQ(DecryptWithPrivateKey(cipher, first_->publicKey, first_->privateKey, CountingRandom).view(), message);
    // One draw per cipher block.
    EXPECT_EQ(draws, 3u);
}

TEST_F(KeyPairs, ARandomSourceThatGivesNoUsableBlindingGivesNoMessage) {
    const std::string cipher = EncryptWithPublicKey("half", first_->publicKey);
    // Unusable blinding yields an empty result, not a wrong plaintext.
    EXPECT_TRUE(DecryptWithPrivateKey(cipher, first_->publicKey, first_->privateKey, ZeroRandom).empty());
}

TEST(KeyHalves, AreEightRandomBytesWithTheGuidVariantBits) {
    const std::string first(NewKeyHalf().view());
    const std::string second(NewKeyHalf().view());
    ASSERT_EQ(first.size(), 8u);
    // The top two bits of the first byte must be 10.
    EXPECT_EQ(static_cast<unsigned char>(first[0]) & 0xC0, 0x80);
    EXPECT_NE(first, second);
}

TEST(Fingerprints, AreBase64OfTheDigestOfTheDecodedKey) {
    // MD5("abc") = 900150983cd24fb0d6963f7d28e17f72 (RFC 1321).
    EXPECT_EQ(TakeFingerprint(Base64Encode("abc")), "kAFQmDzST7DWlj99KOF/cg==");
    // KeyFingerprint takes raw key bytes, while TakeFingerprint takes the base64 text of the key.
    // Both give the same result for the same key.
    EXPECT_EQ(KeyFingerprint("abc"), "kAFQmDzST7DWlj99KOF/cg==");
    // Empty or malformed base64 gives an empty fingerprint.
    EXPECT_EQ(TakeFingerprint(""), "");
    EXPECT_EQ(TakeFingerprint("YWJj="), "");  // length not a multiple of 4
}

TEST(PeerKeyCheck, ListDecidesForUsableKeys) {
    const RawPair pair = SmallPair(65539, 65543);
    const std::string fingerprint = KeyFingerprint(pair.publicKey);
    std::string otherCase = fingerprint;
    // Swaps letter case so the list lookup can be shown to ignore case.
    for (char& c : otherCase) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Guards against a fingerprint with no letters, which would make the case test meaningless.
    ASSERT_NE(otherCase, fingerprint);
    struct Case {
        const char* name;
        std::vector<std::string> list;
        bool accepted;
    };
    // A match needs the whole fingerprint, ignoring case. An empty list accepts any usable key.
    const Case cases[] = {
        {"empty list accepts", {}, true},
        {"listed", {"other", fingerprint}, true},
        {"listed in other letter case", {otherCase}, true},
        {"not listed", {KeyFingerprint("another key")}, false},
        {"empty entry matches nothing", {""}, false},
        {"prefix is not a match", {fingerprint.substr(0, 20)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckPeerKey(pair.publicKey, c.list), c.accepted) << c.name;
}

TEST(PeerKeyCheck, UnusableKeysAreRefusedEvenWithAnEmptyList) {
    const std::vector<std::string> none;
    // An empty key, a one-bit modulus and an even modulus are refused before the list is
    // consulted.
    EXPECT_FALSE(CheckPeerKey("", none));
    EXPECT_FALSE(CheckPeerKey("\x01", none));
    EXPECT_FALSE(CheckPeerKey("\x0A", none));
    const std::string huge(kMaxRsaKeyBytes + 1, '\x7F');
    EXPECT_FALSE(CheckPeerKey(huge, none));
    // A key beyond the length limit is refused even when its own fingerprint is listed.
    EXPECT_FALSE(CheckPeerKey(huge, std::vector<std::string>{KeyFingerprint(huge)}));
    // A modulus of exactly the limit in bytes, odd and nonzero, is still usable.
    EXPECT_TRUE(CheckPeerKey(std::string(kMaxRsaKeyBytes, '\x7F'), none));
}

// The host's messages keep running while a key pair is made, and a handler may
// use the RSA layer itself meanwhile.
TEST(KeyGenerationReentry, PostedMessageIsHandledInsideAndMayUseRsa) {
    const RawPair small = SmallPair(65539, 65543);
    bool inside = false;
    bool nestedOk = false;
    // The handler runs the RSA self-test from inside key generation, so the RSA layer must
    // tolerate nested use.
    auto window = std::make_unique<platform::MessageWindow>([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        inside = true;
        nestedOk = KeyPairSelfTest(small.publicKey, small.privateKey);
    });
    ASSERT_TRUE(window->Post(1025));
    std::string publicText, privateText;
    // Key generation must pump host messages, which makes the posted message run its handler
    // during the call.
    const bool made = MakeKeyPair(publicText, privateText);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(nestedOk);
    // Key generation may fail here. Its keys are checked only when it succeeds.
    if (made) {
        EXPECT_TRUE(KeyPairSelfTest(Base64Decode(publicText), Base64Decode(privateText)));
    }
}

}  // namespace
}  // namespace corvex
