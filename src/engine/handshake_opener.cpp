// The opener's side of the handshake: it speaks first and checks the key.
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "engine/handshake_digest.h"
#include "engine/handshake_fields.h"
#include "engine/handshake_rsa.h"
#include "engine/handshake_steps.h"
#include "engine/mill.h"
#include "engine/raise_event.h"
#include "foundation/errors.h"

namespace corvex {

void CPipe::StartHandshake() {
    // The settings are read here, once: a later change does not affect this
    // pipe.
    AgreedMode = Mill.SecurityMode;
    // The expected reply is set before the request is posted, so the answer is taken whenever it
    // arrives.
    ExpectNext(HandshakeBit(kSackHaveSecurity));
    TJar fields;
    JarPutInteger(fields, AgreedMode);
    PostSack(kSackNeedSecurity, std::move(fields));
}

void CPipe::RecvHaveSecurity(TJar& fields) {
    THandshakeFields reader(fields);
    // Fields are read first and checked once by FieldsPresent; mode is used only after that check
    // passes.
    const std::int32_t mode = reader.Integer();
    if (!FieldsPresent(*this, reader)) return;
    if (mode != AgreedMode) {
        Refuse(kBadEncryptionKey);
        return;
    }
    // Only public-key mode exchanges keys; the other modes go straight to the key check.
    if (AgreedMode != kModePublicKeys) {
        SendNeedProof();
        return;
    }
    if (!OwnKeyPairUsable(Mill)) {
        Refuse(kBadEncryptionKey);
        return;
    }
    ExpectNext(HandshakeBit(kSackHaveKey));
    TJar key;
    JarPutText(key, Mill.PublicKey);
    PostSack(kSackNeedKey, std::move(key));
}

void CPipe::RecvHaveKey(TJar& fields) {
    THandshakeFields reader(fields);
    std::string key = reader.Text();
    if (!FieldsPresent(*this, reader) || !TakePeerKey(*this, std::move(key))) return;
    // SendOwnCipherHead runs an RSA step and continues only if the pipe survived it.
    SendOwnCipherHead(*this, kSackNeedSecretHead, kSackHaveSecretHead);
}

void CPipe::RecvHaveSecretHead(TJar& fields) {
    THandshakeFields reader(fields);
    std::string head = reader.Text();
    if (!FieldsPresent(*this, reader) || !KeepPeerCipherText(*this, head, true)) return;
    ExpectNext(HandshakeBit(kSackHaveSecretTail));
    // This side's second half goes out only once the peer's head has arrived, so the halves of
    // both cipher texts alternate.
    PostSack(kSackNeedSecretTail, TextField(SecondHalf(OwnCipherText)));
}

void CPipe::RecvHaveSecretTail(TJar& fields) {
    THandshakeFields reader(fields);
    std::string tail = reader.Text();
    if (!FieldsPresent(*this, reader) || !KeepPeerCipherText(*this, tail, false)) return;
    // After the decrypt, `this` may have ended during the nested deliveries, so only the pointer
    // returned by Done is used.
    THandshakeRsaStep step(*this);
    const TSecretBytes accepter_half = DecryptWithPrivateKey(PeerCipherText, Mill.PublicKey, Mill.PrivateKey);
    CPipe* pipe = step.Done();
    if (pipe == nullptr) return;
    // A failed decrypt yields a half of the wrong length, for example an empty one, and is refused
    // like a bad key.
    if (accepter_half.size() != kKeyHalfBytes) {
        pipe->Refuse(kBadEncryptionKey);
        return;
    }
    // The key is the opener's half followed by the accepter's, 16 bytes in all; both sides must
    // join them in this order to make the same cipher.
    pipe->SessionSecret += accepter_half;  // the opener's half, then the accepter's
    pipe->SendNeedProof();
}

void CPipe::SendNeedProof() {
    const std::string challenge = NewChallenge();
    // MakeCipherAndProof has already refused the pipe when it returns false.
    if (!MakeCipherAndProof(challenge, ExpectedProof)) return;
    ExpectNext(HandshakeBit(kSackHaveProof));
    PostSack(kSackNeedProof, TextField(challenge));
}

void CPipe::RecvHaveProof(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string answer = reader.Text();
    if (!FieldsPresent(*this, reader)) return;
    // An empty expected digest never matches, not even an empty answer.
    if (ExpectedProof.empty() || !SameDigest(answer, ExpectedProof)) {
        Refuse(kBadEncryptionKey);
        return;
    }
    SendNeedSession();
}

void CPipe::SendNeedSession() {
    TJar request;
    JarPutInteger(request, static_cast<std::int32_t>(Handle));
    JarPutText(request, Protocol);
    JarPutText(request, RemoteAddress);
    JarPutInteger(request, RemotePort);
    JarPutWideText(request, Username);
    // The accepter asks for the password, or grants at once.
    ExpectNext(HandshakeBit(kSackNeedPassword) | HandshakeBit(kSackHaveSession));
    PostSack(kSackNeedSession, std::move(request));
}

void CPipe::RecvNeedPassword(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string challenge = reader.Text();
    if (!FieldsPresent(*this, reader)) return;
    ExpectNext(HandshakeBit(kSackHaveSession));
    // Only HaveSession is expected next, so a second password request is refused; the password
    // itself is cleared once answered.
    PostSack(kSackHavePassword, TextField(PasswordDigest(Password, challenge)));
    Password.clear();  // asked once per handshake
}

void CPipe::RecvHaveSession(TJar& fields) {
    THandshakeFields reader(fields);
    const std::int32_t remote = reader.Integer();
    // These fields are read only so that Complete() confirms they were present.
    reader.Text();     // the accepter's local time: not used
    reader.Text();     // how the accepter sees this end: not used
    reader.Integer();
    if (!FieldsPresent(*this, reader)) return;
    RemoteHandle = static_cast<std::uint32_t>(remote);
    // The handshake texts and the expect mask are dropped before OnSessionOpen is raised.
    ForgetHandshakeTexts(*this);
    State = kPipeEstablished;
    RaiseEvent(Mill, "OnSessionOpen", Mill.OnSessionOpen, Handle);
}

}  // namespace corvex
