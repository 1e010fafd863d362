// Key pairs, fingerprints and compression through the facade.
#include <gtest/gtest.h>

#include <string>

#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "support/closed_port.h"
#include "support/facade_events.h"
#include "support/pump.h"

namespace corvex {
namespace {

// Exercises the facade's key pair generation, fingerprints and compression. Key generation runs
// while a refused session is in flight, to check that the session's record can be dropped during
// the call. Fingerprints are checked on empty, malformed and known inputs. Compression is checked
// with a round trip, a truncated input and an empty input.
TEST(FacadeKeys, GenerateKeypairGivesAWorkingPairAndRunsEventsNestedSafely) {
    testing::ClosedPort closed;
    CSockLib lib;
    testing::FacadeEvents events(lib);
    // A session whose refusal arrives while the key pair is computed: its
    // record is dropped inside GenerateKeypair and must not disturb it.
    const TSessionHandle handle = lib.OpenSession(u"127.0.0.1", closed.port(), u"", u"", u"");
    ASSERT_NE(handle, 0);
    // Both outputs start as "stale", so the checks show that GenerateKeypair overwrites them.
    std::string publicKey = "stale", privateKey = "stale";
    ASSERT_TRUE(lib.GenerateKeypair(publicKey, privateKey));
    EXPECT_TRUE(KeyPairSelfTest(Base64Decode(publicKey), Base64Decode(privateKey)));
    // The keys come back as base64 text, and the public key's fingerprint is 24 characters long.
    EXPECT_EQ(lib.TakeFingerprint(publicKey).size(), 24u);
    // The rejected event may already have arrived during generation; the pump only waits if it has
    // not.
    EXPECT_TRUE(testing::PumpUntil([&] { return events.Count("rejected") == 1; }));
    EXPECT_EQ(lib.GetPeerState(handle), 0);

    std::string second, secondPrivate;
    ASSERT_TRUE(lib.GenerateKeypair(second, secondPrivate));
    EXPECT_NE(second, publicKey);
}

TEST(FacadeKeys, FingerprintOfKeyTexts) {
    CSockLib lib;
    EXPECT_EQ(lib.TakeFingerprint(""), "");
    EXPECT_EQ(lib.TakeFingerprint("abc"), "") << "a length that is not a multiple of 4 decodes to nothing";
    // MD5 of the bytes "key" is 3c6e0b8a9c15224a8228b9a98ca1531d.
    EXPECT_EQ(lib.TakeFingerprint(Base64Encode("key")), Base64Encode(std::string(
        "\x3c\x6e\x0b\x8a\x9c\x15\x22\x4a\x82\x28\xb9\xa9\x8c\xa1\x53\x1d", 16)));
}

TEST(FacadeCompression, RoundTripsAndLeavesDamagedDataUntouched) {
    CSockLib lib;
    std::string text;
    // 5000 lines cycling through 97 distinct texts, repetitive enough that compression must make
    // the data smaller.
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    const TJar original{std::string_view(text)};
    TJar data = original;
    ASSERT_TRUE(lib.CompressData(data));
    EXPECT_LT(data.size(), original.size());
    TJar compressed = data;
    ASSERT_TRUE(lib.DecompressData(data));
    EXPECT_EQ(data, original);

    TJar damaged = compressed;
    // Halving the compressed data leaves it incomplete, and a failing DecompressData must leave
    // its argument exactly as it was.
    damaged.resize(damaged.size() / 2);
    const TJar before = damaged;
    EXPECT_FALSE(lib.DecompressData(damaged));
    EXPECT_EQ(damaged, before);

    TJar empty;
    // Compressing empty data succeeds, the data stays empty, and no error is set.
    EXPECT_TRUE(lib.CompressData(empty));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(lib.LastError(), 0);
}

}  // namespace
}  // namespace corvex
