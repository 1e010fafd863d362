/*
 * Runs the accepter's side of the session handshake. Step sends each incoming sack code to a Take
 * handler, which reads the fields, checks them, names the next expected sack with ExpectNext and
 * sends the reply. In public-key mode the head and tail steps start RSA work, and its result comes
 * back through AfterRsa; rsa_step_ records which step started it. After NeedSession the host is
 * asked, and AnswerSession then refuses, grants at once, or sends a password challenge. The
 * expected digest for that challenge is held until HavePassword arrives and is wiped by
 * ForgetSecrets.
 */
#include "engine/accepter_handshake.h"

#include <utility>

#include "engine/handshake_digest.h"
#include "foundation/errors.h"

namespace corvex {

CAccepterHandshake::CAccepterHandshake(TAccepterSession session) : session_(std::move(session)) {
    ExpectNext(HandshakeBit(kSackNeedSecurity));
}

// The stored digest counts even when password_answer_set_ is false, because AnswerSession stores a
// digest for an empty password too.
bool CAccepterHandshake::HoldsSecrets() const {
    return CHandshakeMachine::HoldsSecrets() || !expected_password_answer_.empty() || password_answer_set_;
}

void CAccepterHandshake::ForgetSecrets() {
    CHandshakeMachine::ForgetSecrets();
    WipeString(expected_password_answer_);
    password_answer_set_ = false;
}

void CAccepterHandshake::Step(std::int32_t code, THandshakeFields& reader, const THandshakeContext& context) {
    switch (code) {
        case kSackNeedSecurity: TakeNeedSecurity(reader, context); break;
        case kSackNeedKey: TakeNeedKey(reader, context); break;
        case kSackNeedSecretHead: TakeNeedSecretHead(reader); break;
        case kSackNeedSecretTail: TakeNeedSecretTail(reader, context); break;
        case kSackNeedProof: TakeNeedProof(reader, context); break;
        case kSackNeedSession: TakeNeedSession(reader); break;
        case kSackHavePassword: TakeHavePassword(reader, context); break;
        default: Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder); break;
    }
}

// rsa_step_ is set just before the work is started. After the head step the result is the own
// half, encrypted under the opener's key. After the tail step it is the opener's half, decrypted
// with the own key.
void CAccepterHandshake::AfterRsa(TSecretBytes result, const THandshakeContext&) {
    if (rsa_step_ == kSackNeedSecretHead) SendOwnCipherHead(result, kSackHaveSecretHead, kSackNeedSecretTail);
    else TakeOpenerHalf(result);
}

void CAccepterHandshake::TakeNeedSecurity(THandshakeFields& reader, const THandshakeContext& context) {
    const std::int32_t mode = reader.Integer();
    if (!FieldsPresent(reader)) return;
    mode_ = context.mode;  // read once: a later change does not affect this session
    if (mode != mode_) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kModeMismatch);
        return;
    }
    // Only mode 2 (public keys) goes through the key exchange. Modes 0 and 1 go straight to
    // NeedProof.
    ExpectNext(HandshakeBit(mode_ == kModePublicKeys ? kSackNeedKey : kSackNeedProof));
    TJar reply;
    JarPutInteger(reply, mode_);
    Send(kSackHaveSecurity, std::move(reply));
}

void CAccepterHandshake::TakeNeedKey(THandshakeFields& reader, const THandshakeContext& context) {
    std::string key = reader.Text();
    // The opener's key is taken before the own key pair is checked, and nothing is sent unless
    // both pass.
    if (!FieldsPresent(reader) || !TakePeerKey(std::move(key), context)) return;
    if (!OwnKeysUsable(context)) return;
    ExpectNext(HandshakeBit(kSackNeedSecretHead));
    SendText(kSackHaveKey, context.public_key);
}

void CAccepterHandshake::TakeNeedSecretHead(THandshakeFields& reader) {
    const std::string head = reader.Text();
    if (!FieldsPresent(reader) || !KeepPeerCipherText(head, true)) return;
    rsa_step_ = kSackNeedSecretHead;
    EncryptOwnHalf();
}

void CAccepterHandshake::TakeNeedSecretTail(THandshakeFields& reader, const THandshakeContext& context) {
    const std::string tail = reader.Text();
    if (!FieldsPresent(reader) || !KeepPeerCipherText(tail, false)) return;
    rsa_step_ = kSackNeedSecretTail;
    DecryptPeerText(context);
}

void CAccepterHandshake::TakeOpenerHalf(const TSecretBytes& half) {
    // A mismatched key decrypts to garbage of any length, and an empty cipher decrypts to empty,
    // so the length is the only thing that can be checked here.
    if (half.size() != kKeyHalfBytes) {
        Refuse(kBadEncryptionKey, THandshakeRefusal::kKeyHalfFailed);
        return;
    }
    // The joined key puts the opener's half first, then the own half that session_secret_ held
    // until now.
    TSecretBytes key = half;  // the opener's half, then ours
    key += session_secret_.view();
    session_secret_ = std::move(key);
    ExpectNext(HandshakeBit(kSackNeedProof));
    // The second half of the own cipher text goes out only after the opener's half has been taken.
    SendText(kSackHaveSecretTail, SecondHalf(own_cipher_text_));
}

void CAccepterHandshake::TakeNeedProof(THandshakeFields& reader, const THandshakeContext& context) {
    const std::string challenge = reader.Text();
    std::string proof;
    if (!FieldsPresent(reader) || !MakeCipherAndProof(challenge, proof, context)) return;
    ExpectNext(HandshakeBit(kSackNeedSession));
    SendText(kSackHaveProof, proof);
}

void CAccepterHandshake::TakeNeedSession(THandshakeFields& reader) {
    const std::int32_t remote = reader.Integer();
    std::string protocol = reader.Text();
    // The unused fields are still read, so that the user name after them is found and
    // FieldsPresent covers them too.
    reader.Text();     // how the opener sees this end: not used
    reader.Integer();
    std::u16string username = reader.WideText();
    if (!FieldsPresent(reader)) return;
    out_.remote_handle = static_cast<std::uint32_t>(remote);
    username_ = username;
    asked_host_ = true;
    out_.question = TSessionQuestion{std::move(protocol), std::move(username)};
}

THandshakeOutput CAccepterHandshake::AnswerSession(bool accept, TSecretText16 password,
                                                   const THandshakeContext& context) {
    // Only one answer is accepted, after NeedSession and while the handshake is still going on.
    if (!asked_host_ || Status() != THandshakeStatus::kGoingOn) {
        Refuse(kInvalidData, THandshakeRefusal::kOutOfOrder);
        return Finish();
    }
    // Clearing the flag first makes a second call fail as out of order.
    asked_host_ = false;
    if (!accept) {
        Refuse(kAccessDenied, THandshakeRefusal::kHostRefused);
        return Finish();
    }
    if (username_.empty()) {
        SendHaveSession(context);  // no password check for an empty user name
        return Finish();
    }
    // The digest is all the check needs; the password goes with `password`.
    const std::string challenge = NewChallenge();
    // A digest is computed even for an empty password. With password_answer_set_ false,
    // TakeHavePassword refuses every answer anyway.
    expected_password_answer_ = PasswordDigest(password, challenge);
    // The digest of an empty password and the challenge is computable by
    // anyone: a host that named no password lets nobody sign in.
    password_answer_set_ = !password.empty();
    ExpectNext(HandshakeBit(kSackHavePassword));
    SendText(kSackNeedPassword, challenge);
    return Finish();
}

void CAccepterHandshake::TakeHavePassword(THandshakeFields& reader, const THandshakeContext& context) {
    const std::string answer = reader.Text();
    if (!FieldsPresent(reader)) return;
    // The flag is checked as well as the digest, so a correct digest of an empty password still
    // fails.
    if (!password_answer_set_ || !SameDigest(answer, expected_password_answer_)) {
        Refuse(kWrongUserOrPassword, THandshakeRefusal::kWrongPassword);
        return;
    }
    SendHaveSession(context);
}

void CAccepterHandshake::SendHaveSession(const THandshakeContext& context) {
    TJar grant;
    JarPutInteger(grant, static_cast<std::int32_t>(session_.handle));
    JarPutText(grant, SessionDateText(context.local_days));
    JarPutText(grant, session_.remote_address);
    JarPutInteger(grant, session_.remote_port);
    Send(kSackHaveSession, std::move(grant));
    Grant();
}

}  // namespace corvex
