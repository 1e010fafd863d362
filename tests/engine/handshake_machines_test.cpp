// The two handshake machines without sockets: run against each other in
// memory in each security mode, fed sacks out of order, and refused for wrong
// passwords, secrets and keys. RSA work is done at once, as the pipe would.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "engine/accepter_handshake.h"
#include "engine/opener_handshake.h"
#include "foundation/errors.h"
#include "support/key_pair.h"

namespace corvex {
namespace {

struct RawKeyPair {
    std::string publicKey;
    TSecretBytes privateKey;
};

// Key generation takes a while: two pairs serve every test.
const RawKeyPair& KeyPair(int which) {
    // The vector is built once, on the first call from any test, and both pairs are generated then
    // whichever one is asked for. An EXPECT_TRUE failure inside it is charged to the test that
    // made that first call.
    static const std::vector<RawKeyPair> pairs = [] {
        std::vector<RawKeyPair> made;
        for (int i = 0; i < 2; ++i) {
            std::string pub, priv;
            EXPECT_TRUE(testing::MakeWorkingKeyPair(pub, priv));
            // Keys arrive base64-encoded. They are decoded to raw bytes here, and the private half
            // is wrapped in TSecretBytes to match End::privateKey.
            made.push_back({Base64Decode(pub), TSecretBytes(Base64Decode(priv))});
        }
        return made;
    }();
    // Callers pass 0 or 1, the only two entries the vector holds.
    return pairs[static_cast<std::size_t>(which)];
}

// Performs an RSA step at once, where the engine would run it on the pipe. Decrypting needs both
// halves of the key, while encrypting uses only the public half. Either result is returned as
// TSecretBytes so that RsaDone always takes one type.
TSecretBytes DoRsaWork(const TRsaWork& work) {
    if (work.decrypt) return DecryptWithPrivateKey(work.input, work.public_key, work.private_key);
    return TSecretBytes(EncryptWithPublicKey(work.input, work.public_key));
}

// One side's engine as the machine sees it, and what came out of it.
struct End {
    // The first six fields are inputs that Context copies on every call. The cipher, remoteHandle,
    // status, code and reason fields are written only by Link::Absorb from machine outputs.
    std::int32_t mode = kModePlain;
    std::string publicKey;
    TSecretBytes privateKey;
    TSecretBytes secret;
    // Setting this to false stands for a secret that the code page could not hold exactly, as one
    // of the refusal cases does.
    bool secretExact = true;
    std::vector<std::string> fingerprints;
    std::unique_ptr<CAES> cipher;
    std::optional<std::uint32_t> remoteHandle;
    // This stays kGoingOn until an output ends the handshake. A side whose peer refused therefore
    // keeps kGoingOn, because the queues are cleared before the peer's Finish could reach it.
    THandshakeStatus status = THandshakeStatus::kGoingOn;
    std::int32_t code = 0;
    THandshakeRefusal reason = THandshakeRefusal::kNone;

    // The context is built anew for each machine call. A change made to an End between steps is
    // therefore seen by the next call.
    THandshakeContext Context() const {
        THandshakeContext context;
        context.mode = mode;
        context.public_key = publicKey;
        context.private_key = privateKey;
        context.secret = secret;
        context.secret_exact = secretExact;
        context.fingerprints = fingerprints;
        context.local_days = 46000.5;
        return context;
    }
    // Switches the mode to public keys as well as loading the key halves, so callers do not set
    // the mode themselves.
    void UseKeys(int which) {
        mode = kModePublicKeys;
        publicKey = KeyPair(which).publicKey;
        privateKey = KeyPair(which).privateKey;
    }
};

// An opener and an accepter joined by two in-memory queues of sacks.
struct Link {
    // The two handles are distinct, so a test would notice if either side recorded its own handle
    // as the remote one.
    static constexpr std::uint32_t kOpenerHandle = 7, kAccepterHandle = 9;

    // Only the opener carries the username and password. The accepter learns them through the
    // sacks it receives and through the host's answer.
    explicit Link(std::u16string username = u"", std::u16string password = u"")
        : opener(TOpenerSession{kOpenerHandle, "chat", "10.0.0.2", 4000, username, TSecretText16(password)}),
          accepter(TAccepterSession{kAccepterHandle, "10.0.0.1", 5000}) {}

    COpenerHandshake opener;
    CAccepterHandshake accepter;
    End openerEnd, accepterEnd;
    // These are the host's answer. Absorb passes hostAccepts and hostPassword to AnswerSession
    // whenever the accepter asks its question, and keeps that question in `question`.
    bool hostAccepts = true;
    std::u16string hostPassword;
    std::optional<TSessionQuestion> question;
    // toOpener holds sacks on their way to the opener, and toAccepter holds sacks on their way to
    // the accepter.
    std::deque<THandshakeSack> toOpener, toAccepter;

    // The opener's Start puts its first sacks in toAccepter. The loop then delivers one sack each
    // way per turn and stops once both queues are empty. That happens on a grant, when no sack is
    // left to answer, or on a refusal, which clears both queues.
    void Run() {
        Absorb(opener.Start(openerEnd.Context()), opener, openerEnd, toAccepter);
        while (!toOpener.empty() || !toAccepter.empty()) {
            if (!toAccepter.empty()) Deliver(toAccepter, accepter, accepterEnd, toOpener);
            if (!toOpener.empty()) Deliver(toOpener, opener, openerEnd, toAccepter);
        }
    }

    void Deliver(std::deque<THandshakeSack>& queue, CHandshakeMachine& machine, End& end,
                 std::deque<THandshakeSack>& replies) {
        // Sacks are taken front first, so each side sees its peer's sacks in the order they were
        // sent.
        THandshakeSack sack = std::move(queue.front());
        queue.pop_front();
        // Sacks above 21 travel through the sender's cipher, as on the wire.
        if (end.cipher && sack.code > kLastClearSackCode) {
            // A failed decryption is reported with the sack's code. The fields are still handed to
            // Take afterwards.
            EXPECT_TRUE(end.cipher->DecryptJar(sack.fields)) << sack.code;
        }
        Absorb(machine.Take(sack.code, sack.fields, end.Context()), machine, end, replies);
    }

    // One machine output may ask for RSA work or for the host's answer. The loop does the work at
    // once, feeds the result back and absorbs the new output. It keeps going until an output asks
    // for neither or the handshake is refused.
    void Absorb(THandshakeOutput out, CHandshakeMachine& machine, End& end, std::deque<THandshakeSack>& replies) {
        for (;;) {
            // The cipher is stored before the sacks are queued. That way sacks in the same output
            // as a new cipher are already encrypted with it.
            if (out.cipher) end.cipher = std::move(out.cipher);
            if (out.remote_handle) end.remoteHandle = out.remote_handle;
            for (THandshakeSack& sack : out.sacks) {
                if (end.cipher && sack.code > kLastClearSackCode) end.cipher->EncryptJar(sack.fields);
                replies.push_back(std::move(sack));
            }
            // The outcome is copied only when an output ends the handshake, so the last ending
            // output decides what the End reports.
            if (out.status != THandshakeStatus::kGoingOn) {
                end.status = out.status;
                end.code = out.refusal_code;
                end.reason = out.reason;
            }
            if (out.status == THandshakeStatus::kRefused) {
                // The refusing side's Finish ends the link: nothing more travels.
                toOpener.clear();
                toAccepter.clear();
                replies.clear();
                return;
            }
            // The result comes back through RsaDone with a fresh context, just as the pipe returns
            // it once its own RSA step finishes.
            if (out.rsa) {
                out = machine.RsaDone(DoRsaWork(*out.rsa), end.Context());
            } else if (out.question) {
                // The question is kept for the tests to check protocol and username. It is then
                // answered with the link's host settings.
                question = out.question;
                out = machine.AnswerSession(hostAccepts, TSecretText16(hostPassword), end.Context());
            } else {
                return;
            }
        }
    }
};

// Checks that encrypting eight bytes changes them and that the other cipher restores them exactly.
// Tests call it both ways, because a pair could agree in one direction only.
void ExpectCiphersAgree(CAES& from, CAES& to, const std::string& label) {
    TJar jar(reinterpret_cast<const std::uint8_t*>("a packet"), 8);
    const TJar sent = jar;
    from.EncryptJar(jar);
    EXPECT_NE(jar, sent) << label;
    ASSERT_TRUE(to.DecryptJar(jar)) << label;
    EXPECT_EQ(jar, sent) << label;
}

TEST(HandshakeMachines, EachModeReachesGrantedWithEqualCiphers) {
    struct Case {
        const char* name;
        std::int32_t mode;
        std::u16string username;
    };
    const Case cases[] = {
        {"plain, no user", kModePlain, u""},
        {"plain, signed in", kModePlain, u"ann"},
        {"shared secret, signed in", kModeSharedSecret, u"ann"},
        {"key pairs, no user", kModePublicKeys, u""},
        {"key pairs, signed in", kModePublicKeys, u"ann"},
    };
    for (const Case& c : cases) {
        // The password holds a non-ASCII character, and the host names the same one, so the grant
        // depends on both sides encoding it alike.
        Link link(c.username, u"pw \u00fc");
        link.hostPassword = u"pw \u00fc";
        link.openerEnd.mode = link.accepterEnd.mode = c.mode;
        // Passing the length 13 keeps the bytes after the embedded zero. Both ends get this secret
        // in every case.
        link.openerEnd.secret = link.accepterEnd.secret = TSecretBytes(std::string_view("shared\0secret", 13));
        if (c.mode == kModePublicKeys) {
            // Each side has its own pair and no fingerprint list, so each must work with the key
            // the other one sends.
            link.openerEnd.UseKeys(0);
            link.accepterEnd.UseKeys(1);
        }
        link.Run();
        ASSERT_EQ(link.openerEnd.status, THandshakeStatus::kGranted) << c.name << " " << int(link.openerEnd.reason);
        ASSERT_EQ(link.accepterEnd.status, THandshakeStatus::kGranted) << c.name << " " << int(link.accepterEnd.reason);
        EXPECT_EQ(link.openerEnd.remoteHandle, Link::kAccepterHandle) << c.name;
        EXPECT_EQ(link.accepterEnd.remoteHandle, Link::kOpenerHandle) << c.name;
        ASSERT_TRUE(link.question.has_value()) << c.name;
        EXPECT_EQ(link.question->protocol, "chat") << c.name;
        EXPECT_EQ(link.question->username, c.username) << c.name;
        // Both machines drop their secrets once the session is granted.
        EXPECT_FALSE(link.opener.HoldsSecrets()) << c.name;
        EXPECT_FALSE(link.accepter.HoldsSecrets()) << c.name;
        if (c.mode == kModePlain) {
            EXPECT_EQ(link.openerEnd.cipher, nullptr) << c.name;
            EXPECT_EQ(link.accepterEnd.cipher, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(link.openerEnd.cipher, nullptr) << c.name;
        ASSERT_NE(link.accepterEnd.cipher, nullptr) << c.name;
        // The check runs in both directions, opener to accepter and then back.
        ExpectCiphersAgree(*link.openerEnd.cipher, *link.accepterEnd.cipher, c.name);
        ExpectCiphersAgree(*link.accepterEnd.cipher, *link.openerEnd.cipher, c.name);
    }
}

// Each session of mode 2 draws fresh key halves: two sessions between the
// same key pairs do not share a cipher.
TEST(HandshakeMachines, KeyPairSessionsDrawFreshKeys) {
    // This holds the first round's opener cipher after that round's Link has been destroyed, so it
    // can be tried against the second round.
    std::unique_ptr<CAES> first;
    for (int round = 0; round < 2; ++round) {
        Link link;
        link.openerEnd.UseKeys(0);
        link.accepterEnd.UseKeys(1);
        link.Run();
        ASSERT_EQ(link.openerEnd.status, THandshakeStatus::kGranted);
        if (round == 0) {
            first = std::move(link.openerEnd.cipher);
            continue;
        }
        TJar jar(reinterpret_cast<const std::uint8_t*>("a packet"), 8);
        first->EncryptJar(jar);
        TJar decrypted = jar;
        // The test passes if the second session's accepter cipher either fails to open the first
        // session's output or yields other bytes. Equal ciphers would restore the original eight
        // bytes.
        const bool opened = link.accepterEnd.cipher->DecryptJar(decrypted);
        EXPECT_FALSE(opened && decrypted == TJar(reinterpret_cast<const std::uint8_t*>("a packet"), 8));
    }
}

// Builds a sack whose only field is one integer.
THandshakeSack IntegerSack(std::int32_t code, std::int32_t value) {
    TJar fields;
    JarPutInteger(fields, value);
    return {code, std::move(fields)};
}

// Builds a sack whose only field is one text.
THandshakeSack TextSack(std::int32_t code, std::string_view text) {
    TJar fields;
    JarPutText(fields, text);
    return {code, std::move(fields)};
}

// The fields come in the order integer 3, protocol, address, port and wide username. The address
// and port are the accepter session's own in Link.
THandshakeSack RequestSack() {
    TJar fields;
    JarPutInteger(fields, 3);
    JarPutText(fields, "chat");
    JarPutText(fields, "10.0.0.1");
    JarPutInteger(fields, 5000);
    JarPutWideText(fields, u"ann");
    return {kSackNeedSession, std::move(fields)};
}

// The second text is the same value End::Context puts in local_days. The address and port are the
// opener session's in Link.
THandshakeSack GrantSack() {
    TJar fields;
    JarPutInteger(fields, 3);
    JarPutText(fields, "46000.5");
    JarPutText(fields, "10.0.0.2");
    JarPutInteger(fields, 4000);
    return {kSackHaveSession, std::move(fields)};
}

// Two bytes are too short to be read as HaveSecurity's integer, which is why that script expects
// kMissingField rather than kOutOfOrder.
TJar HalfAnInteger() {
    const std::uint8_t bytes[2] = {0, 0};
    return TJar(bytes, 2);
}

enum class TSide { kOpener, kAccepter };

// Every sack but the last is taken; the last one is refused.
struct RefusedScript {
    // Only the last sack is expected to be refused, with this code and reason. The earlier sacks
    // must each leave the machine going on.
    const char* name;
    TSide side;
    std::vector<THandshakeSack> sacks;
    std::int32_t code;
    THandshakeRefusal reason;
};

// Every script runs in plain mode. Each sack before the last is one a plain-mode machine accepts
// at that step.
std::vector<RefusedScript> RefusedScripts() {
    using R = THandshakeRefusal;
    const TSide o = TSide::kOpener, a = TSide::kAccepter;
    return {
        {"accepter given the opener's sack", a, {IntegerSack(kSackHaveSecurity, 0)}, kInvalidData, R::kOutOfOrder},
        {"accepter skipping to the key check", a, {TextSack(kSackNeedProof, "x")}, kInvalidData, R::kOutOfOrder},
        {"accepter asked for a session first", a, {RequestSack()}, kInvalidData, R::kOutOfOrder},
        {"accepter given NeedSecurity twice", a, {IntegerSack(kSackNeedSecurity, 0), IntegerSack(kSackNeedSecurity, 0)},
         kInvalidData, R::kOutOfOrder},
        {"accepter given a session request before the key check", a,
         {IntegerSack(kSackNeedSecurity, 0), RequestSack()}, kInvalidData, R::kOutOfOrder},
        {"accepter given a password nobody asked for", a,
         {IntegerSack(kSackNeedSecurity, 0), TextSack(kSackHavePassword, "x")}, kInvalidData, R::kOutOfOrder},
        {"accepter given a key in plain mode", a, {IntegerSack(kSackNeedSecurity, 0), TextSack(kSackNeedKey, "k")},
         kInvalidData, R::kOutOfOrder},
        {"accepter given a code outside the handshake", a, {IntegerSack(18, 0)}, kInvalidData, R::kOutOfOrder},
        {"accepter given NeedSecurity without its mode", a, {{kSackNeedSecurity, TJar()}}, kInvalidData,
         R::kMissingField},
        {"accepter asked for another mode", a, {IntegerSack(kSackNeedSecurity, 1)}, kBadEncryptionKey,
         R::kModeMismatch},
        {"opener given the accepter's sack", o, {IntegerSack(kSackNeedSecurity, 0)}, kInvalidData, R::kOutOfOrder},
        {"opener given HaveSecurity twice", o, {IntegerSack(kSackHaveSecurity, 0), IntegerSack(kSackHaveSecurity, 0)},
         kInvalidData, R::kOutOfOrder},
        {"opener granted before the key check", o, {IntegerSack(kSackHaveSecurity, 0), GrantSack()}, kInvalidData,
         R::kOutOfOrder},
        {"opener asked for a password before the key check", o,
         {IntegerSack(kSackHaveSecurity, 0), TextSack(kSackNeedPassword, "c")}, kInvalidData, R::kOutOfOrder},
        {"opener given a key in plain mode", o, {IntegerSack(kSackHaveSecurity, 0), TextSack(kSackHaveKey, "k")},
         kInvalidData, R::kOutOfOrder},
        {"opener given HaveSecurity cut short", o, {{kSackHaveSecurity, HalfAnInteger()}}, kInvalidData,
         R::kMissingField},
        {"opener answered with another mode", o, {IntegerSack(kSackHaveSecurity, 2)}, kBadEncryptionKey,
         R::kModeMismatch},
        {"opener given a wrong key check", o, {IntegerSack(kSackHaveSecurity, 0), TextSack(kSackHaveProof, "x")},
         kBadEncryptionKey, R::kWrongProof},
    };
}

TEST(HandshakeMachines, SacksOutOfOrderOrIncompleteAreRefusedAndStayRefused) {
    for (RefusedScript& script : RefusedScripts()) {
        Link link;
        const THandshakeContext context;  // plain mode
        // The cast gives both branches of the conditional one reference type, the base
        // CHandshakeMachine.
        CHandshakeMachine& machine =
            script.side == TSide::kOpener ? static_cast<CHandshakeMachine&>(link.opener) : link.accepter;
        // Only the opener is started, since it speaks first. The accepter starts by waiting for
        // NeedSecurity.
        if (script.side == TSide::kOpener) link.opener.Start(context);
        for (std::size_t i = 0; i < script.sacks.size(); ++i) {
            THandshakeSack& sack = script.sacks[i];
            const bool last = i + 1 == script.sacks.size();
            const THandshakeOutput out = machine.Take(sack.code, sack.fields, context);
            if (!last) {
                ASSERT_EQ(out.status, THandshakeStatus::kGoingOn) << script.name << " sack " << i;
                continue;
            }
            EXPECT_EQ(out.status, THandshakeStatus::kRefused) << script.name;
            EXPECT_EQ(out.refusal_code, script.code) << script.name;
            EXPECT_EQ(out.reason, script.reason) << script.name;
            // A refusal puts no sacks in the output for the link to send.
            EXPECT_TRUE(out.sacks.empty()) << script.name;
        }
        // Whatever comes next, the machine gives nothing but its refusal.
        for (const std::int32_t code : {kSackNeedSecurity, kSackHaveSecurity, kSackNeedProof, kSackHaveSession}) {
            TJar fields;
            // Each probe carries an integer field, so the refusal cannot come from a missing
            // field.
            JarPutInteger(fields, 0);
            const THandshakeOutput out = machine.Take(code, fields, context);
            EXPECT_EQ(out.status, THandshakeStatus::kRefused) << script.name;
            EXPECT_TRUE(out.sacks.empty() && !out.rsa && !out.question && !out.cipher) << script.name;
        }
        // The host's answer is refused too. It can never revive a refused machine.
        const THandshakeOutput answer = machine.AnswerSession(true, TSecretText16(u"pw"), context);
        EXPECT_EQ(answer.status, THandshakeStatus::kRefused) << script.name;
        EXPECT_EQ(machine.Status(), THandshakeStatus::kRefused) << script.name;
        // Refusing drops whatever secrets the machine held.
        EXPECT_FALSE(machine.HoldsSecrets()) << script.name;
    }
}

// Answers nobody asked for: the host's answer before any session request, an
// RSA result with no work handed out, a second start.
TEST(HandshakeMachines, AnswersNobodyAskedForAreRefused) {
    const THandshakeContext context;
    struct Case {
        const char* name;
        // `input` makes the call that nobody asked for. `machine` picks which machine's Status is
        // checked afterwards.
        std::function<THandshakeOutput(Link&)> input;
        std::function<CHandshakeMachine&(Link&)> machine;
    };
    const auto opener = [](Link& l) -> CHandshakeMachine& { return l.opener; };
    const auto accepter = [](Link& l) -> CHandshakeMachine& { return l.accepter; };
    const Case cases[] = {
        {"accepter answered by its host unasked",
         [&](Link& l) { return l.accepter.AnswerSession(true, TSecretText16(u"pw"), context); }, accepter},
        {"opener answered by a host", [&](Link& l) {
             // The opener is started first, so what gets refused is the host's answer and not a
             // machine that was never started.
             l.opener.Start(context);
             return l.opener.AnswerSession(true, TSecretText16(u"pw"), context);
         }, opener},
        {"accepter given an RSA result", [&](Link& l) { return l.accepter.RsaDone(TSecretBytes("12345678"), context); },
         accepter},
        {"opener given an RSA result", [&](Link& l) {
             l.opener.Start(context);
             return l.opener.RsaDone(TSecretBytes("12345678"), context);
         }, opener},
        {"opener started twice", [&](Link& l) {
             l.opener.Start(context);
             // The first Start is accepted, and the second one is refused.
             return l.opener.Start(context);
         }, opener},
    };
    for (const Case& c : cases) {
        // Each case gets a new Link, so a refusal in one case cannot carry over into the next.
        Link link;
        const THandshakeOutput out = c.input(link);
        EXPECT_EQ(out.status, THandshakeStatus::kRefused) << c.name;
        EXPECT_EQ(out.refusal_code, kInvalidData) << c.name;
        EXPECT_EQ(out.reason, THandshakeRefusal::kOutOfOrder) << c.name;
        EXPECT_TRUE(out.sacks.empty()) << c.name;
        EXPECT_EQ(c.machine(link).Status(), THandshakeStatus::kRefused) << c.name;
    }
}

// Whole handshakes in which one side refuses: which side, with which code and
// why.
TEST(HandshakeMachines, WrongPasswordSecretOrKeyIsRefusedWithItsCode) {
    using R = THandshakeRefusal;
    struct Case {
        const char* name;
        std::function<void(Link&)> setUp;
        TSide refuser;
        std::int32_t code;
        // This is a set because the mismatched key halves may be refused either when the key half
        // fails or at the key check.
        std::set<R> reasons;
    };
    const auto keys = [](Link& link) {
        link.openerEnd.UseKeys(0);
        link.accepterEnd.UseKeys(1);
    };
    const Case cases[] = {
        {"wrong password", [](Link& l) { l.hostPassword = u"other"; }, TSide::kAccepter, kWrongUserOrPassword,
         {R::kWrongPassword}},
        {"host named no password", [](Link& l) { l.hostPassword = u""; }, TSide::kAccepter, kWrongUserOrPassword,
         {R::kWrongPassword}},
        {"host refused", [](Link& l) { l.hostAccepts = false; }, TSide::kAccepter, kAccessDenied, {R::kHostRefused}},
        {"modes differ", [](Link& l) { l.accepterEnd.mode = kModeSharedSecret; }, TSide::kAccepter,
         kBadEncryptionKey, {R::kModeMismatch}},
        {"wrong shared secret",
         [](Link& l) {
             l.openerEnd.mode = l.accepterEnd.mode = kModeSharedSecret;
             // The secrets differ, so the two ciphers differ and the opener finds the accepter's
             // key check wrong.
             l.openerEnd.secret = TSecretBytes("one secret");
             l.accepterEnd.secret = TSecretBytes("another secret");
         },
         TSide::kOpener, kBadEncryptionKey, {R::kWrongProof}},
        {"shared secret the code page could not hold",
         [](Link& l) {
             l.openerEnd.mode = l.accepterEnd.mode = kModeSharedSecret;
             // Both ends hold the same bytes, but the opener's secret is marked as not exact, and
             // the opener refuses for that.
             l.openerEnd.secret = l.accepterEnd.secret = TSecretBytes("??????");
             l.openerEnd.secretExact = false;
         },
         TSide::kOpener, kBadEncryptionKey, {R::kSecretNotExact}},
        {"accepter's key not trusted",
         [&](Link& l) {
             keys(l);
             // The opener trusts only its own key's fingerprint, so the accepter's key from pair 1
             // is not on its list.
             l.openerEnd.fingerprints = {KeyFingerprint(KeyPair(0).publicKey)};
         },
         TSide::kOpener, kBadEncryptionKey, {R::kPeerKeyUntrusted}},
        {"opener's key not trusted",
         [&](Link& l) {
             keys(l);
             // The accepter trusts only its own key from pair 1, so the opener's key from pair 0
             // is untrusted.
             l.accepterEnd.fingerprints = {KeyFingerprint(KeyPair(1).publicKey)};
         },
         TSide::kAccepter, kBadEncryptionKey, {R::kPeerKeyUntrusted}},
        {"opener without a key pair",
         [&](Link& l) {
             keys(l);
             // Without its private half, the opener's key pair is unusable.
             l.openerEnd.privateKey.clear();
         },
         TSide::kOpener, kBadEncryptionKey, {R::kOwnKeysUnusable}},
        {"accepter's private key not of its public key",
         [&](Link& l) {
             keys(l);
             // The accepter keeps its pair-1 public key but is given pair 0's private half, so
             // what it sends will not match its key.
             l.accepterEnd.privateKey = KeyPair(0).privateKey;
         },
         TSide::kAccepter, kBadEncryptionKey, {R::kKeyHalfFailed, R::kWrongProof}},
    };
    for (const Case& c : cases) {
        Link link(u"ann", u"pw");
        link.hostPassword = u"pw";
        c.setUp(link);
        link.Run();
        const End& refuser = c.refuser == TSide::kOpener ? link.openerEnd : link.accepterEnd;
        const End& other = c.refuser == TSide::kOpener ? link.accepterEnd : link.openerEnd;
        CHandshakeMachine& machine =
            c.refuser == TSide::kOpener ? static_cast<CHandshakeMachine&>(link.opener) : link.accepter;
        EXPECT_EQ(refuser.status, THandshakeStatus::kRefused) << c.name;
        EXPECT_EQ(refuser.code, c.code) << c.name;
        EXPECT_TRUE(c.reasons.count(refuser.reason)) << c.name << " " << int(refuser.reason);
        // The other side stays going on, because Absorb clears both queues on a refusal and the
        // refuser's Finish never reaches it.
        EXPECT_EQ(other.status, THandshakeStatus::kGoingOn) << c.name;
        EXPECT_FALSE(machine.HoldsSecrets()) << c.name;
    }
}

// The peer's key stays readable after a refusal for trust, so that a host can
// show the fingerprint of the key it did not trust.
TEST(HandshakeMachines, UntrustedPeerKeyIsKept) {
    Link link;
    link.openerEnd.UseKeys(0);
    link.accepterEnd.UseKeys(1);
    // The opener's only fingerprint matches no key, so it refuses the accepter's key.
    link.openerEnd.fingerprints = {"no such fingerprint"};
    link.Run();
    EXPECT_EQ(link.openerEnd.reason, THandshakeRefusal::kPeerKeyUntrusted);
    // PeerKey still returns the accepter's public key from pair 1 after the refusal.
    EXPECT_EQ(link.opener.PeerKey(), KeyPair(1).publicKey);
}

}  // namespace
}  // namespace corvex
