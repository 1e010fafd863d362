/*
 * Runs the side-independent core of the handshake machine. Take and RsaDone are the only inputs
 * that move a side's steps on: Take is gated by the expect_ bitmask and RsaDone by awaits_rsa_.
 * Each input ends in Finish, which hands over what the step queued in out_ and starts an empty
 * output. A step ends by calling ExpectNext, handing out RSA work, Refuse or Grant. Refuse and
 * Grant both zero expect_ and wipe secrets, so every later Take is refused. turn_ rises on every
 * ExpectNext and RsaDone, which lets holders of outstanding work detect that the machine has moved
 * on.
 */
#include "engine/handshake_machine.h"

#include <utility>

#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "engine/handshake_digest.h"
#include "foundation/errors.h"

namespace corvex {

// The switch names every enumerator; "unknown" is reached only for a value cast from outside the
// enum.
std::string_view HandshakeRefusalText(THandshakeRefusal reason) {
    switch (reason) {
        case THandshakeRefusal::kNone: return "none";
        case THandshakeRefusal::kOutOfOrder: return "a sack this side does not take at this step";
        case THandshakeRefusal::kMissingField: return "a field missing or cut off";
        case THandshakeRefusal::kModeMismatch: return "the peer asked for another security mode";
        case THandshakeRefusal::kOwnKeysUnusable: return "no usable key pair of our own";
        case THandshakeRefusal::kPeerKeyTooLong: return "the peer's public key is over the bound";
        case THandshakeRefusal::kPeerKeyUntrusted: return "the peer's key is not usable or not trusted";
        case THandshakeRefusal::kCipherTextTooLong: return "the peer's cipher text is over what RSA decrypts";
        case THandshakeRefusal::kKeyHalfFailed: return "a key half could not be encrypted or decrypted";
        case THandshakeRefusal::kSecretNotExact: return "the shared secret lost characters to the code page";
        case THandshakeRefusal::kWrongProof: return "the peer's key check does not match";
        case THandshakeRefusal::kHostRefused: return "the host did not accept the session";
        case THandshakeRefusal::kWrongPassword: return "the password answer does not match";
    }
    return "unknown";
}

// Integer division puts an odd byte into the second half: a 5-byte text gives 2 bytes here and 3
// from SecondHalf, and the two concatenated rebuild the text exactly.
std::string FirstHalf(std::string_view text) { return std::string(text.substr(0, text.size() / 2)); }

std::string SecondHalf(std::string_view text) { return std::string(text.substr(text.size() / 2)); }

bool CHandshakeMachine::Expects(std::int32_t code) const {
    // IsHandshakeCode is checked first, so HandshakeBit only shifts for a handshake code; for
    // example code 12 tests bit 1 << 2.
    return IsHandshakeCode(code) && (expect_ & HandshakeBit(code)) != 0;
}

// A refused or granted machine has expect_ at 0, so any code fails here and the refusal is
// repeated without running a step.
THandshakeOutput CHandshakeMachine::Take(std::int32_t code, TJar& fields, const THandshakeContext& context) {
    if (!Expects(code)) {
        Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder);
        return Finish();
    }
    // Nothing is expected while the step runs: it may hand out work.
    ExpectNext(0);
    // The step reads all fields through this reader and checks completeness once; if it neither
    // expects, hands out work, refuses nor grants, expect_ stays 0 and every later sack is
    // refused.
    THandshakeFields reader(fields);
    Step(code, reader, context);
    return Finish();
}

// awaits_rsa_ is cleared before AfterRsa runs, so a second result for the same work is refused as
// out of order.
THandshakeOutput CHandshakeMachine::RsaDone(TSecretBytes result, const THandshakeContext& context) {
    if (!awaits_rsa_ || status_ != THandshakeStatus::kGoingOn) {
        Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder);
        return Finish();
    }
    awaits_rsa_ = false;
    // Advancing the turn tells whoever kept the old Turn() value that this result has been
    // consumed.
    ++turn_;
    AfterRsa(std::move(result), context);
    return Finish();
}

// This base version refuses any answer; a side that asks its host overrides it.
THandshakeOutput CHandshakeMachine::AnswerSession(bool, TSecretText16, const THandshakeContext&) {
    // Only the accepter asks its host.
    Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder);
    return Finish();
}

// peer_key_ is not counted because it is kept on purpose after the handshake ends.
bool CHandshakeMachine::HoldsSecrets() const {
    return !session_secret_.empty() || !expected_proof_.empty() || !peer_cipher_text_.empty() ||
           !own_cipher_text_.empty();
}

// Sacks queue in call order within one input and go out together when Finish hands over the
// output.
void CHandshakeMachine::Send(std::int32_t code, TJar fields) {
    out_.sacks.push_back({code, std::move(fields)});
}

void CHandshakeMachine::SendText(std::int32_t code, std::string_view text) {
    TJar fields;
    JarPutText(fields, text);
    Send(code, std::move(fields));
}

// Replaces the mask rather than adding to it, and advances turn_, so every step that expects
// something moves the turn on.
void CHandshakeMachine::ExpectNext(std::uint32_t codes) {
    expect_ = codes;
    ++turn_;
}

// The code is what goes to the peer; reason stays local for the trace. Clearing awaits_rsa_ makes
// a late RsaDone refuse.
void CHandshakeMachine::Refuse(std::int32_t code, THandshakeRefusal reason) {
    // A refused machine gives no sack: what the step had queued stays unsent.
    out_.sacks.clear();
    out_.cipher.reset();
    out_.rsa.reset();
    out_.question.reset();
    out_.status = THandshakeStatus::kRefused;
    out_.refusal_code = code;
    out_.reason = reason;
    status_ = THandshakeStatus::kRefused;
    expect_ = 0;
    awaits_rsa_ = false;
    ForgetSecrets();
}

// Unlike Refuse, this keeps the queued sacks and cipher, so a final reply goes out together with
// the grant.
void CHandshakeMachine::Grant() {
    out_.status = THandshakeStatus::kGranted;
    status_ = THandshakeStatus::kGranted;
    expect_ = 0;
    ForgetSecrets();
}

// The returned output carries the status set during this input; the fresh out_ starts at kGoingOn
// with no refusal, while status_ keeps the lasting state.
THandshakeOutput CHandshakeMachine::Finish() { return std::exchange(out_, THandshakeOutput{}); }

// Complete() is false once any read ran past the fields, so one check covers every field read
// before it.
bool CHandshakeMachine::FieldsPresent(const THandshakeFields& reader) {
    if (reader.Complete()) return true;
    Refuse(kInvalidData, THandshakeRefusal::kMissingField);
    return false;
}

bool CHandshakeMachine::OwnKeysUsable(const THandshakeContext& context) {
    if (RsaKeyUsable(context.public_key) && !context.private_key.empty()) return true;
    Refuse(kBadEncryptionKey, THandshakeRefusal::kOwnKeysUnusable);
    return false;
}

// The length bound is checked before storing, so an overlong key is never kept.
bool CHandshakeMachine::TakePeerKey(std::string key, const THandshakeContext& context) {
    if (key.size() > kMaxRsaKeyBytes) {
        Refuse(kInvalidData, THandshakeRefusal::kPeerKeyTooLong);
        return false;
    }
    // Kept also when refused: a host can then show the fingerprint of the key
    // it did not trust, so that its user can decide to trust it.
    peer_key_ = std::move(key);
    if (!CheckPeerKey(peer_key_, context.fingerprints)) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kPeerKeyUntrusted);
        return false;
    }
    return true;
}

// The head replaces any earlier text and a tail appends to it. The bound applies to the sum, e.g.
// a 200-byte head plus a 100-byte tail is checked as 300 bytes.
bool CHandshakeMachine::KeepPeerCipherText(const std::string& half, bool head) {
    const std::size_t kept = head ? 0 : peer_cipher_text_.size();
    if (kept + half.size() > kMaxRsaCipherBytes) {
        Refuse(kInvalidData, THandshakeRefusal::kCipherTextTooLong);
        return false;
    }
    if (head) peer_cipher_text_ = half;
    else peer_cipher_text_ += half;
    return true;
}

// session_secret_ holds this side's half while the work carries a copy for encryption; awaits_rsa_
// lets RsaDone accept the result.
void CHandshakeMachine::EncryptOwnHalf() {
    session_secret_ = NewKeyHalf();
    TRsaWork work;
    work.input = session_secret_;
    work.public_key = peer_key_;
    out_.rsa = std::move(work);
    awaits_rsa_ = true;
}

// Expects peer_cipher_text_ to hold both head and tail, joined by KeepPeerCipherText.
void CHandshakeMachine::DecryptPeerText(const THandshakeContext& context) {
    TRsaWork work;
    work.decrypt = true;
    work.input = TSecretBytes(peer_cipher_text_);
    work.public_key = std::string(context.public_key);
    work.private_key = TSecretBytes(context.private_key);
    out_.rsa = std::move(work);
    awaits_rsa_ = true;
}

// An empty result means encryption failed. The whole cipher text is kept so its second half can be
// sent at a later step.
void CHandshakeMachine::SendOwnCipherHead(const TSecretBytes& cipher, std::int32_t code, std::int32_t next) {
    if (cipher.empty()) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kKeyHalfFailed);
        return;
    }
    own_cipher_text_ = std::string(cipher.view());
    ExpectNext(HandshakeBit(next));
    SendText(code, FirstHalf(own_cipher_text_));
}

// In shared-secret mode the context's secret replaces session_secret_. Otherwise session_secret_
// already holds the key made earlier, or nothing in plain mode, which gives no cipher but still a
// digest.
bool CHandshakeMachine::MakeCipherAndProof(std::string_view challenge, std::string& proof,
                                           const THandshakeContext& context) {
    if (mode_ == kModeSharedSecret) {
        // A secret the code page could not hold exactly would have lost
        // characters to '?': many different secrets would make the same key.
        if (!context.secret_exact) {
            Refuse(kBadEncryptionKey, THandshakeRefusal::kSecretNotExact);
            return false;
        }
        session_secret_ = context.secret;
    }
    // An empty key text makes no cipher: sacks then pass unencrypted.
    if (!session_secret_.empty()) out_.cipher = CAES::Create(session_secret_);
    // The digest is written to the caller's string and the secret is wiped right after, so the key
    // text outlives this call only inside the cipher.
    proof = KeyCheckDigest(session_secret_, challenge);
    session_secret_.clear();
    return true;
}

// Virtual so a side can wipe its own extra secrets; peer_key_ is left for fingerprint display.
void CHandshakeMachine::ForgetSecrets() {
    session_secret_.clear();
    expected_proof_.clear();
    peer_cipher_text_.clear();
    own_cipher_text_.clear();
}

}  // namespace corvex
