// The session handshake as a machine without I/O: handshake sacks in, sacks
// to send, RSA work, a question for the host and a result out. One machine per
// side (COpenerHandshake, CAccepterHandshake); this header holds what both
// share.
//
// Contract:
//  - A sack is taken only by the side and at the step that expects it
//    (Expects); anything else, a repeated, skipped or reordered sack or one
//    meant for the other side, refuses the handshake with 4 and
//    kOutOfOrder. Every field of a sack must be present (else 4).
//  - Once refused, the machine stays refused: every later input gives a
//    refusal (4, kOutOfOrder) and nothing to send. Once granted, any further
//    input is refused the same way (a handshake sack on a standing session
//    ends it with 4).
//  - RSA work (key halves under public keys) processes the thread's messages
//    while it runs, so the machine never does it itself: it hands the work
//    out (THandshakeOutput::rsa), expects nothing meanwhile, and goes on when
//    RsaDone brings the result. The same holds for the host's answer to a
//    session request (accepter only).
//  - Secrets (the session secret, the opener's password, the expected
//    digests, the cipher texts) are wiped as soon as the cipher and the key
//    check are made, the password once answered, and all when the handshake
//    ends either way. The peer's public key is kept, so that a host can show
//    the fingerprint of a key it did not trust.
// Ownership: the machine owns its texts; the context's views are read during
// the call only. Thread: one thread at a time (the engine's).
// Failure: a refusal is a result (code and reason), never an exception.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/caes.h"
#include "engine/handshake_fields.h"
#include "engine/sack.h"
#include "foundation/jar.h"
#include "foundation/secret.h"

namespace corvex {

// Bytes of each side's key half in public-key mode.
inline constexpr std::size_t kKeyHalfBytes = 8;

// The handshake sacks a machine takes next, one bit per code (bit code - 10).
constexpr std::uint32_t HandshakeBit(std::int32_t code) { return std::uint32_t{1} << (code - kSackNeedSecurity); }

// Why a handshake was refused; the code that goes to the peer is beside it.
enum class THandshakeRefusal : std::uint8_t {
    kNone = 0,
    kOutOfOrder,         // 4: a sack this side does not take at this step
    kMissingField,       // 4: a field of the sack was missing or cut off
    kModeMismatch,       // 8: the peer asked for another security mode
    kOwnKeysUnusable,    // 8: this side has no usable key pair (mode 2)
    kPeerKeyTooLong,     // 4: the peer's public key is over the bound
    kPeerKeyUntrusted,   // 8: the peer's key is not usable or not trusted
    kCipherTextTooLong,  // 4: the peer's cipher text is over what RSA decrypts
    kKeyHalfFailed,      // 8: a key half could not be encrypted or decrypted
    kSecretNotExact,     // 8: the shared secret lost characters to the code page
    kWrongProof,         // 8: the peer's key check does not match
    kHostRefused,        // 23: the host did not accept the session request
    kWrongPassword,      // 22: the password answer does not match (or none could)
};

// A short text for the trace, e.g. "the peer's key check does not match".
std::string_view HandshakeRefusalText(THandshakeRefusal reason);

// What a machine reads from its engine at a step. The views must stay valid
// for the call only.
struct THandshakeContext {
    std::int32_t mode = kModePlain;     // read once per handshake, at its first step
    std::string_view public_key;        // own key pair (raw bytes), mode 2
    std::string_view private_key;
    std::string_view secret;            // the shared secret (8-bit text), mode 1
    bool secret_exact = true;           // the secret's characters all fitted the code page
    std::span<const std::string> fingerprints;  // trusted peer keys; empty trusts any usable key
    double local_days = 0;              // the local date and time now, for the grant
};

struct THandshakeSack {
    std::int32_t code = 0;
    TJar fields;
};

// RSA work the machine needs done before it can go on (RsaDone).
struct TRsaWork {
    bool decrypt = false;      // decrypt `input` with the own key pair, else encrypt it under `public_key`
    TSecretBytes input;        // own key half, or the peer's cipher text
    std::string public_key;    // the peer's key (encrypt) or the own one (decrypt)
    TSecretBytes private_key;  // the own one (decrypt)
};

// The accepter's question to its host: may this session be opened?
struct TSessionQuestion {
    std::string protocol;  // 8-bit text
    std::u16string username;
};

enum class THandshakeStatus : std::uint8_t { kGoingOn, kGranted, kRefused };

// What one input gave. Apply in this order: cipher, remote handle, sacks,
// then the RSA work or question, or the result.
struct THandshakeOutput {
    // Made at this step: it encrypts and decrypts every later sack above 21.
    std::unique_ptr<CAES> cipher;
    std::optional<std::uint32_t> remote_handle;  // the peer's handle of this session
    std::vector<THandshakeSack> sacks;
    std::optional<TRsaWork> rsa;
    std::optional<TSessionQuestion> question;
    THandshakeStatus status = THandshakeStatus::kGoingOn;
    std::int32_t refusal_code = 0;
    THandshakeRefusal reason = THandshakeRefusal::kNone;
};

class CHandshakeMachine {
public:
    virtual ~CHandshakeMachine() = default;
    CHandshakeMachine(const CHandshakeMachine&) = delete;
    CHandshakeMachine& operator=(const CHandshakeMachine&) = delete;

    // Takes one received handshake sack (code 10 to 25 and its fields).
    THandshakeOutput Take(std::int32_t code, TJar& fields, const THandshakeContext& context);
    // The result of the RSA work handed out: the cipher text, or the
    // decrypted key half (empty when the work failed).
    THandshakeOutput RsaDone(TSecretBytes result, const THandshakeContext& context);
    // The host's answer to the session request (accepter); the password is
    // wiped when the answer has been made from it.
    virtual THandshakeOutput AnswerSession(bool accept, TSecretText16 password, const THandshakeContext& context);

    bool Expects(std::int32_t code) const;
    // Counts the steps, so that whoever did RSA work or asked the host can
    // tell whether the machine is still where it left it.
    std::uint32_t Turn() const { return turn_; }
    THandshakeStatus Status() const { return status_; }
    std::int32_t Mode() const { return mode_; }
    const std::string& PeerKey() const { return peer_key_; }
    // Any secret, digest or cipher text of the handshake is still held.
    virtual bool HoldsSecrets() const;
    // The key text the cipher is made from is still held.
    bool HoldsSessionSecret() const { return !session_secret_.empty(); }

protected:
    CHandshakeMachine() = default;

    // One side's steps; each ends by expecting, handing out work, or a result.
    virtual void Step(std::int32_t code, THandshakeFields& reader, const THandshakeContext& context) = 0;
    virtual void AfterRsa(TSecretBytes result, const THandshakeContext& context) = 0;

    // --- what a step gives ---
    void Send(std::int32_t code, TJar fields);
    void SendText(std::int32_t code, std::string_view text);
    void ExpectNext(std::uint32_t codes);
    void Refuse(std::int32_t code, THandshakeRefusal reason);
    void Grant();
    // Hands out what the running input gave and starts a fresh output.
    THandshakeOutput Finish();

    // --- steps both sides share ---
    // False, refused with 4, when a field was missing.
    bool FieldsPresent(const THandshakeFields& reader);
    bool OwnKeysUsable(const THandshakeContext& context);
    // Keeps the peer's public key if within bounds (else 4) and trusted (else 8).
    bool TakePeerKey(std::string key, const THandshakeContext& context);
    // Keeps (head) or appends (tail) a half of the peer's cipher text; 4 when
    // the whole would exceed what RSA decrypts.
    bool KeepPeerCipherText(const std::string& half, bool head);
    // Draws this side's key half and hands out its encryption under the peer key.
    void EncryptOwnHalf();
    void DecryptPeerText(const THandshakeContext& context);
    // The cipher text of the own key half came back: sends its first half in
    // `code` and expects `next`; 8 when it could not be made.
    void SendOwnCipherHead(const TSecretBytes& cipher, std::int32_t code, std::int32_t next);
    // Makes the cipher from the session secret (none for an empty one) and the
    // key-check digest of `challenge`, then wipes the secret. False when refused.
    bool MakeCipherAndProof(std::string_view challenge, std::string& proof, const THandshakeContext& context);
    virtual void ForgetSecrets();

    std::int32_t mode_ = kModePlain;
    TSecretBytes session_secret_;  // own key half, then the session key or the shared secret
    std::string expected_proof_;
    std::string peer_key_, peer_cipher_text_, own_cipher_text_;
    THandshakeOutput out_;

private:
    std::uint32_t expect_ = 0;
    std::uint32_t turn_ = 0;
    bool awaits_rsa_ = false;
    THandshakeStatus status_ = THandshakeStatus::kGoingOn;
};

// The first n div 2 bytes of a text, and the rest.
std::string FirstHalf(std::string_view text);
std::string SecondHalf(std::string_view text);

}  // namespace corvex
