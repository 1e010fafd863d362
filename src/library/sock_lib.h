// CSockLib: the one object through which a host reaches the session engine.
// It owns the engine (CMill) and the compressor (TQVDefObj), keeps one session
// record (CPeer) per session the host knows about, hands out session handles
// that name those records (never the engine's pipe handles), turns the
// engine's callbacks into the eight events below, holds each session's inbox
// of received fields and keeps LastError.
//
// Thread: everything runs on the thread that created the object, and that
// thread must run a message loop (platform/message_queue.h: Run,
// DispatchPending, or MessageQueueFd in the host's own poll loop). Events are
// raised synchronously on it, from inside an engine pass, a sack delivery,
// CloseSession or GenerateKeypair. A handler may call any member, including
// ones that raise further events; GenerateKeypair and the public-key steps of
// a handshake let the thread's messages run, so events of other sessions can
// arrive nested inside them. The one thing a handler must not do is destroy
// this object: an owner that wants to learn when it may do so watches
// Settled and OnSettled.
//
// Ownership: the facade owns the engine, every record and the compressor.
// Handles stay valid until their session's closing event (OnSessionRejected,
// OnInvocationRejected, OnSessionClosed) has returned; inside that event the
// handle still answers and reads state 0. A record is freed only when no
// facade step is running any more (records dropped inside nested events wait
// until the outermost step returns), so code on the stack never holds a freed
// record. Destroying the facade closes every connection at once and raises no
// events.
//
// Failure: operations give false, 0 or an empty value; they never throw for a
// library error (only running out of memory escapes). A per-session operation
// given a handle that names no live record gives its empty result and changes
// nothing. LastError is written only by OpenSession and BytesToBuffer;
// asynchronous failures arrive as events carrying a code (foundation/errors.h).

#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sack.h"
#include "foundation/jar.h"
#include "library/peer.h"

namespace corvex {

class CMill;
class TQVDefObj;
class CSockLib;

// Event slots. Each receives the facade as sender and the session handle.
using TSessionRequestHandler =
    std::function<void(CSockLib& sender, TSessionHandle handle, const std::u16string& protocol,
                       const std::u16string& username, std::u16string& password, bool& accept)>;
using TSessionHandler = std::function<void(CSockLib& sender, TSessionHandle handle)>;
// code: an error code of foundation/errors.h or a socket error number.
using TSessionCodeHandler = std::function<void(CSockLib& sender, TSessionHandle handle, std::int32_t code)>;
// code: the packet code as the sending host gave it.
using TPacketHandler = std::function<void(CSockLib& sender, TSessionHandle handle, std::int32_t code)>;

// Packet codes a host may send run from 0 to this (2^31 - 1001): the engine
// adds 1000 on the wire, and wire codes below 1000 (and negative ones) are the
// engine's own messages.
inline constexpr std::int32_t kMaxPacketCode = kMaxApplicationCode;

class CSockLib {
public:
    CSockLib();
    // Closes every connection at once; no events are raised. Must not run
    // inside one of this object's events or nested calls.
    ~CSockLib();
    CSockLib(const CSockLib&) = delete;
    CSockLib& operator=(const CSockLib&) = delete;

    // --- events (fill before listening or opening sessions) ---
    // A slot left empty only silences its event: records still change state
    // and are dropped when their session ends (also when a closing handler
    // throws). The handler's failure otherwise goes where the engine sends it.
    // accept enters false and password empty. To accept, set accept; when the
    // user name is not empty also set the password the user must prove. Left
    // false (or the slot empty), the request is refused: the handle is dropped
    // with no further event and the opening side gets OnSessionRejected 23.
    TSessionRequestHandler OnSessionRequest;
    TSessionHandler OnSessionInvoked;        // accepting side: the session is granted (state 2)
    TSessionHandler OnSessionOpen;           // opening side: the session is granted (state 2)
    TSessionCodeHandler OnInvocationRejected;  // accepted session ended before it was granted
    TSessionCodeHandler OnSessionRejected;     // opened session ended before it was granted
    TSessionCodeHandler OnSessionClosed;       // open session ended: 0 peer closed, 1 own CloseSession
    TPacketHandler OnPacketReceived;         // read the fields now, with the FromBuffer members
    TPacketHandler OnPacketSent;             // the peer acknowledged a packet sent with need-okay
    // Not one of the eight events (the automation interface has no such
    // event): an inbound connection that ended before its session request,
    // such as a failed key check, with the peer's address, the code and the
    // fingerprint of the key it offered (empty when none arrived). Such a
    // connection has no session handle, so hosts hear of it only here.
    std::function<void(CSockLib&, const std::u16string& address, std::int32_t code, const std::string& fingerprint)>
        OnInboundRefused;

    // --- listening ---
    bool StartListening(std::int32_t port);  // port 0: any free port (see ListeningPort)
    // Why the last StartListening failed (a socket error number such as 10048
    // for a port in use), 0 after a success. LastError is not touched by
    // listening, so a host that wants to say why reads this.
    std::int32_t ListenError() const { return listenError_; }
    void StopListening();
    bool IsListening() const;
    // The local port of the listening socket, 0 when not listening.
    std::int32_t ListeningPort() const;

    // --- sessions ---
    // A new handle in state 1, or 0 with LastError: 5 when OnSessionOpen or
    // OnSessionRejected is empty, else the engine's code (a socket error such
    // as 11001 for a name that does not resolve, 21 when the SOCKS proxy cannot
    // be reached). A failure here raises no event. Success leaves LastError.
    TSessionHandle OpenSession(const std::u16string& host, std::int32_t port, const std::u16string& protocol,
                               const std::u16string& username, const std::u16string& password);
    // Ends the session with code 1; its closing event (OnSessionClosed when
    // open, OnSessionRejected while this side is opening, OnInvocationRejected
    // while an accepted session is not yet granted) is raised before this
    // returns. True for any live handle.
    bool CloseSession(TSessionHandle handle);
    // 1 pending, 2 open, 0 closed or invalid.
    std::int32_t GetPeerState(TSessionHandle handle) const;
    // Turns the fields written since the last packet into one packet. On an
    // open session the fields leave with it; on a pending session nothing is
    // sent and the fields stay (true both times). False for an invalid handle,
    // and for a packet that can never be sent, which is then discarded with its
    // fields: a code outside 0 to kMaxPacketCode, or more than
    // kMaxPacketPayload bytes of fields (engine/limits.h).
    bool SendPacket(TSessionHandle handle, std::int32_t code, bool needOkay);
    std::int32_t GetMoniker(TSessionHandle handle) const;
    bool SetMoniker(TSessionHandle handle, std::int32_t value);
    std::u16string GetUsername(TSessionHandle handle);
    std::u16string GetRemoteAddress(TSessionHandle handle);
    std::int32_t GetRemotePort(TSessionHandle handle);
    // True when the session came in through the listening socket.
    bool ServerConnection(TSessionHandle handle);
    // The fingerprint of the public key the peer used in public-key mode (24
    // characters), so a user can check whom the session reached; empty in the
    // other modes, before the key arrived, or for an invalid handle.
    std::string PeerFingerprint(TSessionHandle handle);
    // Flow control: bytes the session can take now; acknowledgements still
    // awaited for packets of a code (0: all codes) and their payload bytes.
    std::int32_t GetFreeRoom(TSessionHandle handle);
    std::int32_t GetOkayCount(TSessionHandle handle, std::int32_t code);
    std::int32_t GetOkaySize(TSessionHandle handle, std::int32_t code);
    // Live handles in creation order.
    std::vector<TSessionHandle> Sessions() const;
    // True while the engine still holds a connection, including one whose
    // session has ended but whose last bytes are still leaving: a host that
    // quits after closing waits for this to become false.
    bool HoldsConnections() const;

    // --- packet fields: writing (to the session's pending packet) ---
    // Write only to an open session, and write a packet's fields and call
    // SendPacket without letting the message loop run in between. False for
    // an invalid handle, and for a field of 2^31 bytes or more (which the field
    // codec cannot carry; nothing is written then).
    bool TextToBuffer(TSessionHandle handle, const std::u16string& value);
    bool IntegerToBuffer(TSessionHandle handle, std::int32_t value);
    bool Int64ToBuffer(TSessionHandle handle, std::int64_t value);
    bool BooleanToBuffer(TSessionHandle handle, bool value);
    // Sets LastError to 0 first. value == nullptr stands for a host value that
    // held no byte array: LastError 4 and false, whatever the handle; so does
    // a value of 2^31 bytes or more.
    bool BytesToBuffer(TSessionHandle handle, const TJar* value);
    bool BytesToBuffer(TSessionHandle handle, const TJar& value) { return BytesToBuffer(handle, &value); }

    // --- packet fields: reading (from the last received packet) ---
    // Each takes one field from the front of the inbox. A field that is not
    // all there reads as the empty value and consumes nothing; nothing checks
    // that a field is read as the kind it was written.
    std::u16string TextFromBuffer(TSessionHandle handle);
    std::int32_t IntegerFromBuffer(TSessionHandle handle);
    std::int64_t Int64FromBuffer(TSessionHandle handle);
    bool BooleanFromBuffer(TSessionHandle handle);
    // nullopt for an invalid handle (the automation layer answers the integer
    // 0); an empty jar when the block is missing or empty.
    std::optional<TJar> BytesFromBuffer(TSessionHandle handle);

    // --- keys and compression ---
    // Clears both texts, then makes a new RSA key pair as Base64 key texts
    // (8-bit). Takes up to seconds and lets this thread's messages run
    // meanwhile (events may arrive nested). False when generation failed.
    bool GenerateKeypair(std::string& publicKey, std::string& privateKey);
    // Base64 of the MD5 digest of the decoded key; empty for a text that
    // decodes to nothing. 8-bit texts.
    std::string TakeFingerprint(const std::string& publicKey) const;
    // Replace the bytes by their compressed / decompressed form. False, with
    // the jar unchanged, when (de)compression fails.
    bool CompressData(TJar& data);
    bool DecompressData(TJar& data);
    // As DecompressData, but false (jar unchanged) when the bytes would
    // decompress to more than maxOutput: for input from a peer.
    bool DecompressData(TJar& data, std::size_t maxOutput);

    // --- settings (kept in the engine; read when a connection needs them) ---
    std::int32_t SecurityMode() const;  // 0 plain, 1 shared secret, 2 public keys
    void SetSecurityMode(std::int32_t mode);
    std::u16string PublicKey() const;  // Base64 text of the raw key
    void SetPublicKey(const std::u16string& text);
    std::u16string PrivateKey() const;
    void SetPrivateKey(const std::u16string& text);
    std::u16string SecretKey() const;
    // Kept as 8-bit text of the system code page. A secret that does not fit
    // the code page is remembered as such, and handshakes refuse it (code 8).
    void SetSecretKey(const std::u16string& text);
    bool SecretKeyExact() const;
    // Trusted fingerprints as comma text (blanks and commas separate entries
    // unless quoted; a trailing comma adds an empty entry, which matches no key).
    std::u16string Fingerprints() const;
    void SetFingerprints(const std::u16string& text);
    std::int32_t LastError() const { return lastError_; }
    std::u16string LocalIPList() const;
    std::u16string ClientAddress() const;
    void SetClientAddress(const std::u16string& address);
    std::u16string ServerAddress() const;
    void SetServerAddress(const std::u16string& address);
    std::u16string SocksServer() const;
    void SetSocksServer(const std::u16string& host);
    std::int32_t SocksPort() const;
    void SetSocksPort(std::int32_t port);
    std::u16string SocksUsername() const;
    void SetSocksUsername(const std::u16string& name);
    std::u16string SocksPassword() const;
    void SetSocksPassword(const std::u16string& password);
    // Kept in 8 bits: the low byte is stored (260 reads back as 4). 4 selects
    // SOCKS 4, any other value SOCKS 5.
    std::int32_t SocksVersion() const;
    void SetSocksVersion(std::int32_t version);

    // --- lifetime ---
    // True while no step of this facade and no call of its engine is on the
    // stack: only then may the owner destroy the facade.
    bool Settled() const;
    // Raised each time Settled becomes true at the end of a facade step or an
    // engine pass, delivery or call (never inside an event). It is the very
    // last thing that step does with the facade and the engine, so the
    // handler may destroy the facade, provided no frame of the owner's own
    // still uses it. A call made inside the handler may raise it again. Must
    // not throw.
    std::function<void()> OnSettled;

    // The engine, for tests and diagnostics. Its pipe handles are not session
    // handles.
    CMill& Engine() { return *mill_; }

private:
    class StepGuard;
    friend class StepGuard;

    CPeer* FindPeer(TSessionHandle handle) const;
    CPeer& NewPeer(std::uint32_t pipe, std::uint8_t state);
    void DropPeer(TSessionHandle handle);
    void FreeDroppedPeers();
    // The end of the outermost facade step: frees dropped records, then
    // raises OnSettled when the engine is settled too.
    void StepsEnded();
    void RaiseSettled() noexcept;
    TSessionHandle NewHandle();
    CPeer* PeerOfPipe(std::uint32_t pipe) const;

    void ConnectEngine();
    void StepSessionRequest(std::uint32_t pipe, const std::u16string& protocol, const std::u16string& username,
                            std::u16string& password, bool& accept);
    void StepGranted(std::uint32_t pipe, const TSessionHandler& slot);
    void StepEnded(std::uint32_t pipe, std::int32_t code, const TSessionCodeHandler& slot, bool onlyIfOpen);
    void StepInboundRefused(std::uint32_t pipe, std::int32_t code);
    std::string PipeFingerprint(std::uint32_t pipe) const;
    void StepPacketReceived(std::uint32_t pipe, const TJar& payload, std::int32_t code);
    void StepPacketSent(std::uint32_t pipe, std::int32_t code);

    // Fields in the order of the facade's data model.
    std::unique_ptr<CMill> mill_;
    std::vector<std::unique_ptr<CPeer>> peerList_;  // live records, creation order
    std::unique_ptr<TQVDefObj> defObj_;
    std::int32_t lastError_ = 0;
    std::int32_t listenError_ = 0;

    std::unordered_map<TSessionHandle, CPeer*> peerIndex_;  // handle -> live record
    std::vector<std::unique_ptr<CPeer>> dropped_;           // freed when depth_ returns to 0
    int depth_ = 0;                                         // facade steps on the stack
    TSessionHandle lastHandle_ = 0;
};

}  // namespace corvex
