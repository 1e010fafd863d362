// The accepter's side of the session handshake: it answers, asks its host
// whether the session may open, and checks the opener's password.
//
// The sacks of each security mode ("<" opener to accepter, ">" back):
//
//   mode 0, plain            mode 1, shared secret     mode 2, RSA key pairs
//   < 10 NeedSecurity mode   < 10 NeedSecurity mode    < 10 NeedSecurity mode
//   > 11 HaveSecurity mode   > 11 HaveSecurity mode    > 11 HaveSecurity mode
//                                                      < 12 NeedKey    opener's public key
//                                                      > 13 HaveKey    own public key
//                                                      < 14 NeedSecretHead  first half of each side's key
//                                                      > 15 HaveSecretHead  half, encrypted under the other's key
//                                                      < 16 NeedSecretTail  second halves
//                                                      > 17 HaveSecretTail
//   < 20 NeedProof challenge
//   > 21 HaveProof MD5(key text UTF-8 + challenge) (the cipher exists from here)
//   < 22 NeedSession handle, protocol, address, port, user name     (encrypted from here on)
//        the host is asked (TSessionQuestion, then AnswerSession)
//   > 24 NeedPassword challenge                  only when the user name is not empty
//   < 25 HavePassword MD5(password UTF-8 + challenge)
//   > 23 HaveSession handle, date, address, port: granted
//
// Refusals the accepter makes: another mode in 10 (8), no usable own key pair
// (8), a peer key over the bound (4) or not trusted (8), a peer cipher text
// over the bound (4), a key half that does not encrypt or decrypt to 8 bytes
// (8), a shared secret the code page could not hold (8), the host's refusal
// (23), a wrong password answer or none possible because the host named no
// password (22), a missing field or a sack out of order (4).
// Contract, ownership, thread and failure: as CHandshakeMachine.
#pragma once
#include <cstdint>
#include <string>

#include "engine/handshake_machine.h"

namespace corvex {

// This end of the session, as the accepter tells the opener in the grant.
struct TAccepterSession {
    std::uint32_t handle = 0;
    std::string remote_address;  // how this end sees the opener
    std::int32_t remote_port = 0;
};

class CAccepterHandshake final : public CHandshakeMachine {
public:
    // Expects NeedSecurity at once.
    explicit CAccepterHandshake(TAccepterSession session);

    THandshakeOutput AnswerSession(bool accept, TSecretText16 password, const THandshakeContext& context) override;
    bool HoldsSecrets() const override;

private:
    void Step(std::int32_t code, THandshakeFields& reader, const THandshakeContext& context) override;
    void AfterRsa(TSecretBytes result, const THandshakeContext& context) override;
    void ForgetSecrets() override;

    void TakeNeedSecurity(THandshakeFields& reader, const THandshakeContext& context);
    void TakeNeedKey(THandshakeFields& reader, const THandshakeContext& context);
    void TakeNeedSecretHead(THandshakeFields& reader);
    void TakeNeedSecretTail(THandshakeFields& reader, const THandshakeContext& context);
    void TakeOpenerHalf(const TSecretBytes& half);
    void TakeNeedProof(THandshakeFields& reader, const THandshakeContext& context);
    void TakeNeedSession(THandshakeFields& reader);
    void TakeHavePassword(THandshakeFields& reader, const THandshakeContext& context);
    void SendHaveSession(const THandshakeContext& context);

    TAccepterSession session_;
    std::u16string username_;  // as the opener named it
    bool asked_host_ = false;
    // The password check can pass at all: the host named a password.
    bool password_answer_set_ = false;
    std::string expected_password_answer_;
    // The sack whose step handed out the running RSA work.
    std::int32_t rsa_step_ = 0;
};

}  // namespace corvex
