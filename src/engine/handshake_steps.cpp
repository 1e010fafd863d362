/*
 * Gives the opener's and accepter's handshake steps their shared checks and transfers. Each check
 * refuses the pipe itself and returns false, so a caller just returns. Field checks, peer-key
 * intake and cipher-text joining keep bounds on what a peer can make the pipe hold.
 * SendOwnCipherHead runs the one RSA encryption inside a THandshakeRsaStep. It continues only on
 * the pipe that Done returns, because deliveries run while RSA computes.
 */
#include "engine/handshake_steps.h"

#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "engine/handshake_rsa.h"
#include "foundation/errors.h"

namespace corvex {

TJar TextField(std::string_view text) {
    TJar fields;
    JarPutText(fields, text);
    return fields;
}

// An odd byte goes to the second half: 7 bytes split as 3 and 4.
std::string FirstHalf(const std::string& text) { return text.substr(0, text.size() / 2); }

std::string SecondHalf(const std::string& text) { return text.substr(text.size() / 2); }

bool FieldsPresent(CPipe& pipe, const THandshakeFields& reader) {
    if (reader.Complete()) return true;
    pipe.Refuse(kInvalidData);
    return false;
}

bool OwnKeyPairUsable(const CMill& mill) { return RsaKeyUsable(mill.PublicKey) && !mill.PrivateKey.empty(); }

// The length bound is checked before storing, so an overlong key is never kept.
bool TakePeerKey(CPipe& pipe, std::string key) {
    if (key.size() > kMaxRsaKeyBytes) {
        pipe.Refuse(kInvalidData);
        return false;
    }
    // Kept also when refused: a host can then show the fingerprint of the key
    // it did not trust, so that its user can decide to trust it.
    pipe.PeerKey = std::move(key);
    if (!CheckPeerKey(pipe.PeerKey, pipe.Mill.Fingerprints)) {
        pipe.Refuse(kBadEncryptionKey);
        return false;
    }
    return true;
}

// The head replaces, a tail appends, and the bound applies to their sum.
bool KeepPeerCipherText(CPipe& pipe, const std::string& half, bool head) {
    const std::size_t kept = head ? 0 : pipe.PeerCipherText.size();
    if (kept + half.size() > kMaxRsaCipherBytes) {
        pipe.Refuse(kInvalidData);
        return false;
    }
    if (head) pipe.PeerCipherText = half;
    else pipe.PeerCipherText += half;
    return true;
}

void SendOwnCipherHead(CPipe& pipe, std::int32_t code, std::int32_t next) {
    pipe.SessionSecret = NewKeyHalf();
    THandshakeRsaStep step(pipe);
    std::string cipher = EncryptWithPublicKey(pipe.SessionSecret, pipe.PeerKey);
    // Past this point `pipe` may refer to an ended pipe; all later use goes through `alive`.
    CPipe* alive = step.Done();
    if (alive == nullptr) return;
    if (cipher.empty()) {
        alive->Refuse(kBadEncryptionKey);
        return;
    }
    alive->OwnCipherText = std::move(cipher);
    alive->ExpectNext(HandshakeBit(next));
    alive->PostSack(code, TextField(FirstHalf(alive->OwnCipherText)));
}

// A zero HandshakeExpect makes any later handshake sack unexpected; PeerKey is kept.
void ForgetHandshakeTexts(CPipe& pipe) {
    pipe.SessionSecret.clear();
    pipe.Password.clear();
    pipe.ExpectedProof.clear();
    pipe.ExpectedPasswordAnswer.clear();
    pipe.PasswordAnswerSet = false;
    pipe.PeerCipherText.clear();
    pipe.OwnCipherText.clear();
    pipe.HandshakeExpect = 0;
}

}  // namespace corvex
