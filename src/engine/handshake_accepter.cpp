// The accepter's side of the handshake: it answers, asks its host, and checks
// the password.
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "engine/handshake_digest.h"
#include "engine/handshake_fields.h"
#include "engine/handshake_rsa.h"
#include "engine/handshake_steps.h"
#include "engine/mill.h"
#include "engine/raise_event.h"
#include "foundation/errors.h"
#include "platform/text.h"

namespace corvex {

void CPipe::RecvNeedSecurity(TJar& fields) {
    THandshakeFields reader(fields);
    const std::int32_t mode = reader.Integer();
    if (!FieldsPresent(*this, reader)) return;
    AgreedMode = Mill.SecurityMode;  // read once: a later change does not affect this pipe
    if (mode != AgreedMode) {
        Refuse(kBadEncryptionKey);
        return;
    }
    ExpectNext(HandshakeBit(AgreedMode == kModePublicKeys ? kSackNeedKey : kSackNeedProof));
    TJar reply;
    JarPutInteger(reply, AgreedMode);
    PostSack(kSackHaveSecurity, std::move(reply));
}

void CPipe::RecvNeedKey(TJar& fields) {
    THandshakeFields reader(fields);
    std::string key = reader.Text();
    if (!FieldsPresent(*this, reader) || !TakePeerKey(*this, std::move(key))) return;
    if (!OwnKeyPairUsable(Mill)) {
        Refuse(kBadEncryptionKey);
        return;
    }
    ExpectNext(HandshakeBit(kSackNeedSecretHead));
    PostSack(kSackHaveKey, TextField(Mill.PublicKey));
}

void CPipe::RecvNeedSecretHead(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string head = reader.Text();
    if (!FieldsPresent(*this, reader) || !KeepPeerCipherText(*this, head, true)) return;
    SendOwnCipherHead(*this, kSackHaveSecretHead, kSackNeedSecretTail);
}

void CPipe::RecvNeedSecretTail(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string tail = reader.Text();
    if (!FieldsPresent(*this, reader) || !KeepPeerCipherText(*this, tail, false)) return;
    THandshakeRsaStep step(*this);
    TSecretBytes opener_half = DecryptWithPrivateKey(PeerCipherText, Mill.PublicKey, Mill.PrivateKey);
    CPipe* pipe = step.Done();
    if (pipe == nullptr) return;
    if (opener_half.size() != kKeyHalfBytes) {
        pipe->Refuse(kBadEncryptionKey);
        return;
    }
    opener_half += pipe->SessionSecret;  // the opener's half, then ours
    pipe->SessionSecret = std::move(opener_half);
    pipe->ExpectNext(HandshakeBit(kSackNeedProof));
    pipe->PostSack(kSackHaveSecretTail, TextField(SecondHalf(pipe->OwnCipherText)));
}

void CPipe::RecvNeedProof(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string challenge = reader.Text();
    std::string proof;
    if (!FieldsPresent(*this, reader) || !MakeCipherAndProof(challenge, proof)) return;
    ExpectNext(HandshakeBit(kSackNeedSession));
    PostSack(kSackHaveProof, TextField(proof));
}

void CPipe::RecvNeedSession(TJar& fields) {
    THandshakeFields reader(fields);
    const std::int32_t remote = reader.Integer();
    std::string protocol = reader.Text();
    reader.Text();     // how the opener sees this end: not used
    reader.Integer();
    std::u16string username = reader.WideText();
    if (!FieldsPresent(*this, reader)) return;
    RemoteHandle = static_cast<std::uint32_t>(remote);
    Protocol = std::move(protocol);
    Username = std::move(username);

    std::u16string password;
    bool accept = false;
    CMill& mill = Mill;
    const std::uint32_t handle = Handle;
    const std::uint32_t turn = HandshakeTurn;
    // A handler that failed has not accepted, whatever it set before.
    if (!RaiseEvent(mill, "OnSessionRequest", mill.OnSessionRequest, handle, platform::CodePageToWide(Protocol),
                    Username, password, accept))
        accept = false;
    // The password goes into a secret at once, whatever happens next.
    TSecretText16 named(password);
    WipeString(password);
    // The host may have closed the pipe, or run passes and deliveries.
    CPipe* pipe = mill.GetPipe(handle);
    if (pipe == nullptr || pipe->State != kPipeHandshake || pipe->HandshakeTurn != turn) return;
    mill.PipeChanged(*pipe);
    if (!accept) {
        pipe->Refuse(kAccessDenied);
        return;
    }
    if (pipe->Username.empty()) {
        pipe->SessionEstablished();  // no password check for an empty user name
        return;
    }
    // The digest is all the check needs; the password goes with `named`.
    const std::string challenge = NewChallenge();
    pipe->ExpectedPasswordAnswer = PasswordDigest(named, challenge);
    // The digest of an empty password and the challenge is computable by
    // anyone: a host that named no password lets nobody sign in.
    pipe->PasswordAnswerSet = !named.empty();
    pipe->ExpectNext(HandshakeBit(kSackHavePassword));
    pipe->PostSack(kSackNeedPassword, TextField(challenge));
}

void CPipe::RecvHavePassword(TJar& fields) {
    THandshakeFields reader(fields);
    const std::string answer = reader.Text();
    if (!FieldsPresent(*this, reader)) return;
    if (!PasswordAnswerSet || !SameDigest(answer, ExpectedPasswordAnswer)) {
        Refuse(kWrongUserOrPassword);
        return;
    }
    SessionEstablished();
}

void CPipe::SessionEstablished() {
    TJar grant;
    JarPutInteger(grant, static_cast<std::int32_t>(Handle));
    JarPutText(grant, SessionDateText(platform::LocalDateTimeDays()));
    JarPutText(grant, RemoteAddress);
    JarPutInteger(grant, RemotePort);
    // Queued before the state changes and before the host hears of it, so
    // every packet the host sends from OnSessionInvoked goes out behind it.
    PostSack(kSackHaveSession, std::move(grant));
    ForgetHandshakeTexts(*this);
    State = kPipeEstablished;
    RaiseEvent(Mill, "OnSessionInvoked", Mill.OnSessionInvoked, Handle);
}

}  // namespace corvex
