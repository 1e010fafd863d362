/*
 * Makes RSA key pairs through a SocketLibrary object whose event handler ignores everything, and
 * keeps two of them per process. TestKeys makes a pair the first time its index is asked for, and
 * again on later calls while the pair is still empty. UseMode fills a TSettings with one mode's
 * security values. Mode 2 requires the library to be registered and draws on both pairs.
 */
#include "test_keys.h"

#include "demo/core/com_values.h"
#include "demo/core/library.h"
#include "registration.h"

namespace corvex::demo::testing {
namespace {

// Key generation needs a library object but no session, so every handler does nothing.
// DoSessionRequest leaves its out-parameters untouched.
class TNoEvents final : public TLibraryEvents {
    void DoSessionOpen(LONG) override {}
    void DoSessionInvoked(LONG) override {}
    void DoSessionRejected(LONG, LONG) override {}
    void DoSessionClosed(LONG, LONG) override {}
    void DoSessionRequest(LONG, std::u16string_view, std::u16string_view, std::u16string&, bool&) override {}
    void DoInvocationRejected(LONG, LONG) override {}
    void DoPacketReceived(LONG, LONG) override {}
    void DoPacketSent(LONG, LONG) override {}
};

TTestKeyPair MakeKeyPair() {
    TNoEvents events;
    HRESULT result = S_OK;
    const auto library = TLibrary::Create(events, result);
    // A library that cannot be created yields an empty pair.
    if (library == nullptr) return {};
    TBstr publicKey, privateKey, fingerprint;
    VARIANT_BOOL made = VARIANT_FALSE;
    // Generation refuses about one pair in 32,000 by design; a caller tries again.
    for (int attempt = 0; attempt < 3 && made == VARIANT_FALSE; ++attempt)
        library->object()->GenerateKeypair(publicKey.out(), privateKey.out(), &made);
    // After three refused attempts the pair stays empty, so the next TestKeys call with this index
    // tries again.
    if (made == VARIANT_FALSE) return {};
    library->object()->TakeFingerprint(publicKey.get(), fingerprint.out());
    return {publicKey.str(), privateKey.str(), fingerprint.str()};
}

}  // namespace

const TTestKeyPair& TestKeys(int which) {
    // Two slots, one per window of a pair; each is filled on first use.
    static TTestKeyPair pairs[2];
    if (pairs[which].publicKey.empty()) pairs[which] = MakeKeyPair();
    return pairs[which];
}

void UseMode(TSettings& settings, int mode, int which) {
    settings.mode = mode;
    // Mode 1 gives both windows the same secret.
    if (mode == 1) settings.secretKey = u"correct horse battery staple";
    if (mode == 2 && RegisterLibrary()) {
        settings.publicKey = TestKeys(which).publicKey;
        settings.privateKey = TestKeys(which).privateKey;
        settings.localFingerprint = TestKeys(which).fingerprint;
        // Each window trusts the other's fingerprint: window 0 trusts pair 1, window 1 trusts pair
        // 0.
        settings.remoteFingerprints = {TestKeys(1 - which).fingerprint};
    }
}

}  // namespace corvex::demo::testing
