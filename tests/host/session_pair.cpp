/*
 * Sets up two Library objects for the session tests. Secure puts the same security mode on both.
 * In shared-secret mode both also get the same secret. In public-key mode each gets one of two
 * cached key pairs and trusts the fingerprint of the other's public key. Pair's constructor
 * secures the objects, makes B accept "ann" with "pw", and starts B listening. Connect opens a
 * session from A, then pumps until A has its open event for that handle and B has a new invoked
 * event, and finally records B's handle.
 */
#include "session_pair.h"

#include <gtest/gtest.h>

#include "late_bound.h"

namespace host {
namespace {

struct KeyPair {
    std::u16string publicKey;
    std::u16string privateKey;
};

// Key generation takes a while: two pairs per test program are enough.
const KeyPair& Keys(int which) {
    // An empty publicKey marks a slot not yet generated, so a failed generation leaves the slot
    // empty and the next call tries again; which must be 0 or 1.
    static KeyPair pairs[2];
    if (pairs[which].publicKey.empty()) {
        Library maker;
        Bstr publicKey, privateKey;
        VARIANT_BOOL made = VARIANT_FALSE;
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(maker->GenerateKeypair(publicKey.out(), privateKey.out(), &made), S_OK);
        EXPECT_EQ(made, VARIANT_TRUE);
        pairs[which] = {publicKey.str(), privateKey.str()};
    }
    return pairs[which];
}

// The fingerprint of a public key, computed through the library that is going to trust it.
std::u16string Fingerprint(Library& library, const std::u16string& publicKey) {
    Bstr key(publicKey), print;
    EXPECT_EQ(library->TakeFingerprint(key.get(), print.out()), S_OK);
    return print.str();
}

// trusted is a fingerprint string taken by Fingerprints as it stands.
void UseKeys(Library& own, const KeyPair& keys, const std::u16string& trusted) {
    Bstr publicKey(keys.publicKey), privateKey(keys.privateKey), fingerprints(trusted);
    own->put_PublicKey(publicKey.get());
    own->put_PrivateKey(privateKey.get());
    own->put_Fingerprints(fingerprints.get());
}

}  // namespace

void Secure(Library& a, Library& b, Mode mode) {
    a->put_SecurityMode(static_cast<LONG>(mode));
    b->put_SecurityMode(static_cast<LONG>(mode));
    if (mode == Mode::SharedSecret) {
        Bstr secret(u"correct horse battery staple");
        a->put_SecretKey(secret.get());
        b->put_SecretKey(secret.get());
    }
    // Plain mode sets only the mode itself.
    if (mode == Mode::PublicKeys) {
        // A holds pair 0 and trusts pair 1, B the reverse, so each side trusts exactly the other's
        // key.
        UseKeys(a, Keys(0), Fingerprint(a, Keys(1).publicKey));
        UseKeys(b, Keys(1), Fingerprint(b, Keys(0).publicKey));
    }
}

Pair::Pair(Mode mode) {
    Secure(a, b, mode);
    // Tests that need another answer to the request replace onRequest after construction.
    b.sink().onRequest = AcceptWith({{u"ann", u"pw"}});
    // The port Listen returns is the one every Open in these tests connects to.
    port = b.Listen();
}

LONG Pair::Connect(std::u16string_view user, std::u16string_view password) {
    // B's invoked count is taken before opening, so an invoked event from an earlier session
    // cannot end the wait.
    const std::size_t invoked = b.sink().Count(DISPID_OnSessionInvoked);
    const LONG handle = a.Open(port, user, password);
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(PumpUntil([&] {
        // Matching the handle keeps an earlier session's open event on A from counting.
        return a.sink().Last(DISPID_OnSessionOpen) != nullptr && a.sink().Last(DISPID_OnSessionOpen)->handle == handle &&
               b.sink().Count(DISPID_OnSessionInvoked) > invoked;
    })) << "session not granted";
    // Last gives null when B has no invoked event, and bHandle is then 0.
    bHandle = b.sink().Last(DISPID_OnSessionInvoked) ? b.sink().Last(DISPID_OnSessionInvoked)->handle : 0;
    return handle;
}

}  // namespace host
