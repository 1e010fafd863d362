// Sessions in the two secure modes, set up only through the facade's settings:
// a shared secret, and key pairs with trusted fingerprints. Packets read back
// exactly as written, and a key that does not match ends the opening with 8.
#include <gtest/gtest.h>

#include <string>

#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "platform/text.h"
#include "support/facade_events.h"
#include "support/facade_pair.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::FacadePair;
using testing::PumpUntil;

// Runs whole sessions between a client facade and a server facade in the two secure modes,
// configured only through the facade's setters. Mode 1 uses a shared secret; mode 2 uses generated
// key pairs and trusted fingerprint lists. MakeKeys generates a pair and its fingerprint as UTF-16
// text, and UseKeys applies them together with a trust list. FieldsCrossUnchanged sends one packet
// of mixed fields and checks that the server reads them back in order. Mismatched secrets or an
// untrusted key must end the client's opening with kBadEncryptionKey, with no invocation on the
// server.
struct KeyPair {
    std::u16string publicKey, privateKey, fingerprint;
};

KeyPair MakeKeys(CSockLib& lib) {
    std::string publicKey, privateKey;
    EXPECT_TRUE(lib.GenerateKeypair(publicKey, privateKey));
    // The generator and fingerprinter return code-page text, which is widened here because the key
    // and fingerprint setters take UTF-16.
    return {platform::CodePageToWide(publicKey), platform::CodePageToWide(privateKey),
            platform::CodePageToWide(lib.TakeFingerprint(publicKey))};
}

void UseKeys(CSockLib& lib, const KeyPair& keys, const std::u16string& trusted) {
    // Mode 2 gets this side's own pair plus the comma text of fingerprints it trusts, and the
    // tests pass in the other side's fingerprint.
    lib.SetSecurityMode(2);
    lib.SetPublicKey(keys.publicKey);
    lib.SetPrivateKey(keys.privateKey);
    lib.SetFingerprints(trusted);
}

// Sends "hi", 5, true, the bytes 00 FF and -2 from client to server; true when
// the server read them back unchanged.
bool FieldsCrossUnchanged(FacadePair& pair) {
    bool same = false;
    // The hook reads every field inside the received handler. The final IntegerFromBuffer of 0
    // confirms that no bytes are left over.
    pair.server_events.hook = [&](CSockLib& lib, const testing::FacadeEvent& event) {
        if (event.kind != "received") return;
        const TSessionHandle h = event.handle;
        std::optional<TJar> bytes;
        same = lib.TextFromBuffer(h) == u"hi" && lib.IntegerFromBuffer(h) == 5 && lib.BooleanFromBuffer(h) &&
               (bytes = lib.BytesFromBuffer(h)) && bytes->view() == std::string_view("\x00\xff", 2) &&
               lib.Int64FromBuffer(h) == -2 && lib.IntegerFromBuffer(h) == 0;
    };
    const TSessionHandle h = pair.opened;
    const std::uint8_t raw[] = {0x00, 0xFF};
    // The chain stops at the first write that fails, in which case the packet is never sent.
    if (!(pair.client.TextToBuffer(h, u"hi") && pair.client.IntegerToBuffer(h, 5) &&
          pair.client.BooleanToBuffer(h, true) && pair.client.BytesToBuffer(h, TJar(raw, 2)) &&
          pair.client.Int64ToBuffer(h, -2) && pair.client.SendPacket(h, 20, true))) {
        return false;
    }
    // same is read after the wait, so the result is true only if the server's received handler has
    // already run with matching fields.
    return PumpUntil([&] { return pair.client_events.Count("sent") == 1; }) && same;
}

TEST(FacadeSecureSession, SharedSecretOpensAndCarriesFields) {
    FacadePair pair;
    for (CSockLib* lib : {&pair.server, &pair.client}) {
        // Both sides must use mode 1 with the same secret for the opening to succeed.
        lib->SetSecurityMode(1);
        lib->SetSecretKey(u"correct horse");
    }
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(pair.WaitOpen());
    EXPECT_TRUE(FieldsCrossUnchanged(pair));
}

TEST(FacadeSecureSession, DifferentSecretsEndTheOpeningWith8) {
    FacadePair pair;
    pair.server.SetSecurityMode(1);
    pair.server.SetSecretKey(u"one");
    pair.client.SetSecurityMode(1);
    pair.client.SetSecretKey(u"two");
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("rejected") == 1; }));
    EXPECT_EQ(pair.client_events.Last("rejected")->code, kBadEncryptionKey);
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(pair.server_events.Count("invoked"), 0u);
    EXPECT_TRUE(pair.server.Sessions().empty());
}

TEST(FacadeSecureSession, KeyPairsWithTrustedFingerprintsOpenAndCarryFields) {
    FacadePair pair;
    const KeyPair serverKeys = MakeKeys(pair.server);
    const KeyPair clientKeys = MakeKeys(pair.client);
    // Lists as hosts write them: blanks, a second entry, a trailing comma.
    UseKeys(pair.server, serverKeys, u" " + clientKeys.fingerprint + u" ,AAAAAAAAAAAAAAAAAAAAAA==,");
    UseKeys(pair.client, clientKeys, serverKeys.fingerprint);
    ASSERT_NE(pair.Open(u"test", u"ann", u"pw"), 0);
    // The server's handler must give the password the client sent, "pw", for the request to be
    // accepted.
    pair.server_events.password = u"pw";
    ASSERT_TRUE(pair.WaitOpen(10000));
    EXPECT_TRUE(FieldsCrossUnchanged(pair));
}

TEST(FacadeSecureSession, UntrustedKeyEndsTheOpeningWith8) {
    FacadePair pair;
    const KeyPair serverKeys = MakeKeys(pair.server);
    const KeyPair clientKeys = MakeKeys(pair.client);
    UseKeys(pair.server, serverKeys, u"AAAAAAAAAAAAAAAAAAAAAA==");
    // The client trusts nothing, and the server trusts only an entry that is not the client's
    // fingerprint.
    UseKeys(pair.client, clientKeys, u"");
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("rejected") == 1; }, 10000));
    EXPECT_EQ(pair.client_events.Last("rejected")->code, kBadEncryptionKey);
    // The server never invokes the session, so the rejection is seen only on the client.
    EXPECT_EQ(pair.server_events.Count("invoked"), 0u);
}

}  // namespace
}  // namespace corvex
