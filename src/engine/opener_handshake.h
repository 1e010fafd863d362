// The opener's side of the session handshake: it speaks first, checks the
// accepter's key and signs in with a user name and password.
//
// The sacks of each security mode (">" opener to accepter, "<" back):
//
//   mode 0, plain            mode 1, shared secret     mode 2, RSA key pairs
//   > 10 NeedSecurity mode   > 10 NeedSecurity mode    > 10 NeedSecurity mode
//   < 11 HaveSecurity mode   < 11 HaveSecurity mode    < 11 HaveSecurity mode
//                                                      > 12 NeedKey    own public key
//                                                      < 13 HaveKey    accepter's public key
//                                                      > 14 NeedSecretHead  first half of own key half,
//                                                      < 15 HaveSecretHead  encrypted under the other's key
//                                                      > 16 NeedSecretTail  second halves
//                                                      < 17 HaveSecretTail
//   > 20 NeedProof challenge (the cipher exists from here: key text empty, the secret, or both halves)
//   < 21 HaveProof MD5(key text UTF-8 + challenge)
//   > 22 NeedSession handle, protocol, address, port, user name     (encrypted from here on)
//   < 24 NeedPassword challenge                  only when the user name is not empty and the host accepted
//   > 25 HavePassword MD5(password UTF-8 + challenge)
//   < 23 HaveSession handle, date, address, port: granted
//
// Refusals the opener makes: another mode in 11 (8), no usable own key pair
// (8), a peer key over the bound (4) or not trusted (8), a key half that does
// not encrypt or decrypt to 8 bytes (8), a wrong key check (8), a missing
// field or a sack out of order (4). The accepter refuses with Finish.
// Contract, ownership, thread and failure: as CHandshakeMachine.
#pragma once
#include <cstdint>
#include <string>

#include "engine/handshake_machine.h"

namespace corvex {

// Who this session is, as the opener tells the accepter.
struct TOpenerSession {
    std::uint32_t handle = 0;     // this end's handle of the session
    std::string protocol;         // 8-bit text
    std::string remote_address;   // how this end sees the accepter
    std::int32_t remote_port = 0;
    std::u16string username;
    TSecretText16 password;       // wiped once answered, or when the handshake ends
};

class COpenerHandshake final : public CHandshakeMachine {
public:
    explicit COpenerHandshake(TOpenerSession session);

    // Reads the mode and sends NeedSecurity; call once, first.
    THandshakeOutput Start(const THandshakeContext& context);
    bool HoldsSecrets() const override;

private:
    void Step(std::int32_t code, THandshakeFields& reader, const THandshakeContext& context) override;
    void AfterRsa(TSecretBytes result, const THandshakeContext& context) override;
    void ForgetSecrets() override;

    void TakeHaveSecurity(THandshakeFields& reader, const THandshakeContext& context);
    void TakeHaveKey(THandshakeFields& reader, const THandshakeContext& context);
    void TakeHaveSecretHead(THandshakeFields& reader);
    void TakeHaveSecretTail(THandshakeFields& reader, const THandshakeContext& context);
    void TakeAccepterHalf(const TSecretBytes& half, const THandshakeContext& context);
    void SendNeedProof(const THandshakeContext& context);
    void TakeHaveProof(THandshakeFields& reader);
    void SendNeedSession();
    void TakeNeedPassword(THandshakeFields& reader);
    void TakeHaveSession(THandshakeFields& reader);

    TOpenerSession session_;
    bool started_ = false;
    // The sack whose step handed out the running RSA work.
    std::int32_t rsa_step_ = 0;
};

}  // namespace corvex
