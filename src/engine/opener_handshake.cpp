/*
 * Runs the opener's side of a session handshake as a chain of request and reply. Start sends the
 * security mode, and each reply reaches Step, which dispatches on its code to a Take method. Each
 * Take method reads its fields, refuses on a mismatch, names the reply it expects next with
 * ExpectNext, and sends the next request. In public-key mode the keys and the two halves of the
 * session secret are swapped first, and AfterRsa finishes each RSA computation. Every mode then
 * passes a proof challenge, a session request and, if the accepter asks, a password digest before
 * Grant.
 */
#include "engine/opener_handshake.h"

#include <utility>

#include "engine/handshake_digest.h"
#include "foundation/errors.h"

namespace corvex {

COpenerHandshake::COpenerHandshake(TOpenerSession session) : session_(std::move(session)) {}

THandshakeOutput COpenerHandshake::Start(const THandshakeContext& context) {
    // A second Start refuses the handshake as out of order rather than sending the opening request
    // again.
    if (started_) {
        Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder);
        return Finish();
    }
    started_ = true;
    // The mode is read here, once: a later change does not affect this session.
    mode_ = context.mode;
    ExpectNext(HandshakeBit(kSackHaveSecurity));
    TJar fields;
    JarPutInteger(fields, mode_);
    Send(kSackNeedSecurity, std::move(fields));
    return Finish();
}

bool COpenerHandshake::HoldsSecrets() const {
    // The opener still holds a secret while its password waits to be sent, even after the base
    // machine's own secrets are gone.
    return CHandshakeMachine::HoldsSecrets() || !session_.password.empty();
}

void COpenerHandshake::ForgetSecrets() {
    CHandshakeMachine::ForgetSecrets();
    session_.password.clear();
}

// Any code not listed here refuses the handshake as out of order.
void COpenerHandshake::Step(std::int32_t code, THandshakeFields& reader, const THandshakeContext& context) {
    switch (code) {
        case kSackHaveSecurity: TakeHaveSecurity(reader, context); break;
        case kSackHaveKey: TakeHaveKey(reader, context); break;
        case kSackHaveSecretHead: TakeHaveSecretHead(reader); break;
        case kSackHaveSecretTail: TakeHaveSecretTail(reader, context); break;
        case kSackHaveProof: TakeHaveProof(reader); break;
        case kSackNeedPassword: TakeNeedPassword(reader); break;
        case kSackHaveSession: TakeHaveSession(reader); break;
        default: Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder); break;
    }
}

void COpenerHandshake::AfterRsa(TSecretBytes result, const THandshakeContext& context) {
    // rsa_step_ tells which computation just ended: after the peer's key, the result is sent as
    // the head of this end's cipher text; after the secret tail, it is the accepter's key half.
    if (rsa_step_ == kSackHaveKey) SendOwnCipherHead(result, kSackNeedSecretHead, kSackHaveSecretHead);
    else TakeAccepterHalf(result, context);
}

void COpenerHandshake::TakeHaveSecurity(THandshakeFields& reader, const THandshakeContext& context) {
    const std::int32_t mode = reader.Integer();
    if (!FieldsPresent(reader)) return;
    // The accepter must echo the opener's mode exactly; any other value refuses with a bad-key
    // code.
    if (mode != mode_) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kModeMismatch);
        return;
    }
    // Modes other than public keys skip the key exchange and go straight to the proof challenge.
    if (mode_ != kModePublicKeys) {
        SendNeedProof(context);
        return;
    }
    if (!OwnKeysUsable(context)) return;
    ExpectNext(HandshakeBit(kSackHaveKey));
    SendText(kSackNeedKey, context.public_key);
}

void COpenerHandshake::TakeHaveKey(THandshakeFields& reader, const THandshakeContext& context) {
    std::string key = reader.Text();
    if (!FieldsPresent(reader) || !TakePeerKey(std::move(key), context)) return;
    rsa_step_ = kSackHaveKey;
    EncryptOwnHalf();
}

void COpenerHandshake::TakeHaveSecretHead(THandshakeFields& reader) {
    const std::string head = reader.Text();
    if (!FieldsPresent(reader) || !KeepPeerCipherText(head, true)) return;
    ExpectNext(HandshakeBit(kSackHaveSecretTail));
    // The head of this end's cipher text went out before the RSA step ended; the peer's head now
    // triggers the second half.
    SendText(kSackNeedSecretTail, SecondHalf(own_cipher_text_));
}

void COpenerHandshake::TakeHaveSecretTail(THandshakeFields& reader, const THandshakeContext& context) {
    const std::string tail = reader.Text();
    if (!FieldsPresent(reader) || !KeepPeerCipherText(tail, false)) return;
    rsa_step_ = kSackHaveSecretTail;
    DecryptPeerText(context);
}

void COpenerHandshake::TakeAccepterHalf(const TSecretBytes& half, const THandshakeContext& context) {
    // A result of any length other than kKeyHalfBytes, an empty one included, refuses the
    // handshake.
    if (half.size() != kKeyHalfBytes) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kKeyHalfFailed);
        return;
    }
    session_secret_ += half.view();  // the opener's half, then the accepter's
    SendNeedProof(context);
}

void COpenerHandshake::SendNeedProof(const THandshakeContext& context) {
    const std::string challenge = NewChallenge();
    if (!MakeCipherAndProof(challenge, expected_proof_, context)) return;
    ExpectNext(HandshakeBit(kSackHaveProof));
    SendText(kSackNeedProof, challenge);
}

void COpenerHandshake::TakeHaveProof(THandshakeFields& reader) {
    const std::string answer = reader.Text();
    if (!FieldsPresent(reader)) return;
    // An empty expected proof means none was made, so the answer is refused instead of being
    // compared against nothing.
    if (expected_proof_.empty() || !SameDigest(answer, expected_proof_)) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kWrongProof);
        return;
    }
    // Clearing it means a repeated proof reply finds it empty and is refused.
    expected_proof_.clear();
    SendNeedSession();
}

void COpenerHandshake::SendNeedSession() {
    TJar request;
    JarPutInteger(request, static_cast<std::int32_t>(session_.handle));
    JarPutText(request, session_.protocol);
    JarPutText(request, session_.remote_address);
    JarPutInteger(request, session_.remote_port);
    JarPutWideText(request, session_.username);
    // The accepter asks for the password, or grants at once.
    ExpectNext(HandshakeBit(kSackNeedPassword) | HandshakeBit(kSackHaveSession));
    Send(kSackNeedSession, std::move(request));
}

void COpenerHandshake::TakeNeedPassword(THandshakeFields& reader) {
    const std::string challenge = reader.Text();
    if (!FieldsPresent(reader)) return;
    ExpectNext(HandshakeBit(kSackHaveSession));
    SendText(kSackHavePassword, PasswordDigest(session_.password, challenge));
    session_.password.clear();  // asked once per handshake
}

void COpenerHandshake::TakeHaveSession(THandshakeFields& reader) {
    // Reading all four fields, the unused ones too, lets FieldsPresent judge the whole reply.
    const std::int32_t remote = reader.Integer();
    reader.Text();     // the accepter's local time: not used
    reader.Text();     // how the accepter sees this end: not used
    reader.Integer();
    if (!FieldsPresent(reader)) return;
    // The integer is reinterpreted as unsigned, so a sent -1 becomes 4294967295.
    out_.remote_handle = static_cast<std::uint32_t>(remote);
    Grant();
}

}  // namespace corvex
