// The session handshake: the order of its sacks, refusals and the cipher.
//
// A handshake sack is taken only by the side and at the step that expects it
// (HandshakeExpect); anything else, a repeated, skipped or reordered step or a
// sack meant for the other side, ends the pipe with 4. So a peer can reach
// OnSessionRequest only after the key check, and a session only through the
// password check the host asked for.
#include "engine/handshake_digest.h"
#include "engine/handshake_fields.h"
#include "engine/handshake_steps.h"
#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

namespace {

constexpr std::uint32_t Bit(std::int32_t code) { return HandshakeBit(code); }

}  // namespace

std::uint32_t CPipe::ExpectedHandshakeSacks() const {
    // An accepted pipe waits for the opener's first sack.
    if (Inbound && HandshakeTurn == 0) return Bit(kSackNeedSecurity);
    return HandshakeExpect;
}

void CPipe::ExpectNext(std::uint32_t codes) {
    HandshakeExpect = codes;
    ++HandshakeTurn;
}

void CPipe::ShipHandshakeSack(TSack& sack) {
    // Without a request handler a session request is ignored: no host is
    // there to decide, and the opener times out.
    if (sack.Code == kSackNeedSession && State == kPipeHandshake && !Mill.OnSessionRequest) return;
    if (State != kPipeHandshake || (ExpectedHandshakeSacks() & Bit(sack.Code)) == 0) {
        Mill.Trace("Pipe " + std::to_string(Handle) + ": handshake sack " + std::to_string(sack.Code) +
                   " out of order");
        Refuse(kInvalidData);
        return;
    }
    // Nothing is expected while the step runs (it may call out).
    ExpectNext(0);
    TJar& fields = sack.Data;
    switch (sack.Code) {
        case kSackNeedSecurity: RecvNeedSecurity(fields); break;
        case kSackHaveSecurity: RecvHaveSecurity(fields); break;
        case kSackNeedKey: RecvNeedKey(fields); break;
        case kSackHaveKey: RecvHaveKey(fields); break;
        case kSackNeedSecretHead: RecvNeedSecretHead(fields); break;
        case kSackHaveSecretHead: RecvHaveSecretHead(fields); break;
        case kSackNeedSecretTail: RecvNeedSecretTail(fields); break;
        case kSackHaveSecretTail: RecvHaveSecretTail(fields); break;
        case kSackNeedProof: RecvNeedProof(fields); break;
        case kSackHaveProof: RecvHaveProof(fields); break;
        case kSackNeedSession: RecvNeedSession(fields); break;
        case kSackHaveSession: RecvHaveSession(fields); break;
        case kSackNeedPassword: RecvNeedPassword(fields); break;
        case kSackHavePassword: RecvHavePassword(fields); break;
        default: break;
    }
}

void CPipe::Refuse(std::int32_t code) {
    if (State >= kPipeFinishing) return;
    TJar fields;
    JarPutInteger(fields, code);
    PostSack(kSackFinish, std::move(fields));
    FinishSession(code);
}

bool CPipe::MakeCipherAndProof(std::string_view challenge, std::string& proof) {
    if (AgreedMode == kModeSharedSecret) {
        // A secret the code page could not hold exactly would have lost
        // characters to '?': many different secrets would make the same key.
        if (!Mill.SecretKeyExact) {
            Refuse(kBadEncryptionKey);
            return false;
        }
        SessionSecret = Mill.SecretKey;
    }
    // An empty key text makes no cipher: sacks then pass unencrypted.
    if (!SessionSecret.empty()) Cipher = CAES::Create(SessionSecret);
    proof = KeyCheckDigest(SessionSecret, challenge);
    SessionSecret.clear();
    return true;
}

}  // namespace corvex
