// CPipe: one TCP connection of the engine and the session that runs over it;
// the listening socket is held by a pipe too.
//
// Ownership: the engine owns every pipe (CMill::Pipes, CMill::Listener). A pipe
// owns its socket, its queues of sacks, its awaited okays and its cipher; all of
// them are freed when the pipe is destroyed, which only the engine's purge (or
// the engine's own destruction, or a new StartListening) does.
// Thread: the engine's thread only.
// Failure: steps that can fail record the first error in the pipe's own Error
// (and mirror it in the engine's LastError for the host); once Error is set,
// the remaining steps of the sequence do nothing, so one pipe's failure never
// stalls another pipe.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/caes.h"
#include "engine/cart_reader.h"
#include "engine/cart_writer.h"
#include "engine/check_schedule.h"
#include "engine/deadline.h"
#include "engine/handshake_machine.h"
#include "engine/limits.h"
#include "engine/flow_control.h"
#include "engine/sack.h"
#include "engine/sack_assembler.h"
#include "engine/socks_client.h"
#include "foundation/jar.h"
#include "foundation/secret.h"
#include "platform/socket.h"

namespace corvex {

class CMill;

// Pipe states: which work a pass does on the pipe.
enum TPipeState : std::uint8_t {
    kPipeNew = 0,             // being set up (OpenSession), or a listener before it listens
    kPipeListening = 1,       // the listening pipe
    kPipeConnecting = 2,      // outbound TCP connect under way
    kPipeSocks4Request = 3,   // SOCKS 4 request sent
    kPipeSocks5Greeting = 4,  // SOCKS 5 greeting sent
    kPipeSocks5Connect = 5,   // SOCKS 5 connect request sent
    kPipeSocks5Login = 6,     // SOCKS 5 credentials sent
    kPipeHandshake = 7,       // link up, session handshake running
    kPipeEstablished = 8,     // session granted on both sides
    kPipeFinishing = 9,       // finished; queued sacks still go out until the deadline
    kPipeShutDown = 10,       // socket shut down; destroyed after the deadline
};

// Handshake limit in states 2 to 7, and the finishing deadlines.
inline constexpr std::uint32_t kHandshakeTimeoutMs = 30000;
inline constexpr std::uint32_t kFinishFlushMs = 456;
inline constexpr std::uint32_t kShutdownLingerMs = 55;

class CPipe {
public:
    CPipe(CMill& mill, std::uint32_t handle, std::uint64_t sequence);
    ~CPipe();
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    // --- queries for the facade, tests and diagnostics ---
    // The engine that owns this pipe.
    CMill& GetMill() const { return Mill; }
    std::uint32_t GetHandle() const { return Handle; }
    std::uint8_t GetState() const { return State; }
    std::uint32_t GetMoniker() const { return Moniker; }
    std::int32_t GetLocalPort() const { return LocalPort; }
    std::int32_t GetRemotePort() const { return RemotePort; }
    bool IsInbound() const { return Inbound; }
    bool HasCipher() const { return Cipher != nullptr; }
    // Bytes of packet fields gathered for the next SendSack.
    std::size_t BuildBufferSize() const { return BuildBuffer.size(); }
    // Drops the gathered fields of a packet that can never be sent.
    void ClearBuildBuffer() { BuildBuffer.clear(); }

    // Milliseconds from `now` until the deadline of the pipe's state is
    // reached; none in states without one. States 2 to 7: the handshake limit;
    // 8: the idle bulk report (CFlowControl); 9: the end of finishing. The
    // purge of state 10 keeps its own queue.
    std::optional<std::uint32_t> UntilDeadline(std::uint32_t now) const;
    // The two deadlines that run from a field, shared by their checks and
    // the schedule so the two can never disagree.
    TDeadline HandshakeDeadline() const;

    // --- readiness of the running pass (one poll for all sockets per pass) ---
    bool SocketReadable() const { return (Readiness & platform::kReadyRead) != 0; }
    bool SocketWritable() const { return (Readiness & platform::kReadyWrite) != 0; }
    bool SocketFailed() const { return (Readiness & platform::kReadyFailed) != 0; }
    // The readiness this pipe waits for in its state (kReady* bits).
    std::uint8_t WantedReadiness() const;

    // --- socket steps ---
    void SetError(std::int32_t code);
    void CreateSocket();
    void PrepareSocket();
    // Flow control's sizes, with the socket buffers that follow them (flow.cpp).
    // StartFlow sizes the buffers for the unit's starting window and bulk.
    void StartFlow();
    void SetSendWindow(std::int32_t bytes);
    void SetBulkSize(std::int32_t bytes);
    void BindSocket(const std::string& address, std::int32_t port);
    void Listen();
    void Connect(const std::string& host, std::int32_t port);
    void ReadAddresses();
    void ShutdownSocket();
    void CloseSocket();

    // --- connection progress (state 2) ---
    void DetectSessionCreated();
    void DetectSessionRejected();
    void OutwardConnectionReady();

    // --- ending ---
    void FinishSession(std::int32_t code);
    bool CheckSessionTimeout();

    // --- delivery of a completed sack (pipe in states 2 to 8) ---
    void ShipSack(TSack& sack);
    void ShipUserSack(TSack& sack);

    // --- sacks and carts (sack_queue.cpp, load_cart.cpp, push_cart.cpp,
    //     receive.cpp, split_carts.cpp, pull_sack.cpp, ship.cpp) ---
    // Queues a sack with this code and payload, behind the last queued sack of
    // the same code if there is one. The engine's own sacks come with payloads
    // of their own, never the host's BuildBuffer.
    TSack& PostSack(std::int32_t code, TJar data);
    // Cuts one cart of every queued sack into OutBytes, within the room.
    void LoadCart();
    // Sends what OutBytes holds (cutting new carts first when it is empty).
    void PushCart();
    // The socket was reported writable in this pass, or the pass did not ask.
    bool MayTrySend() const;
    // One receive of at most BulkSize bytes.
    void DetectDataReceivedOrSessionClosed();
    bool ReceiveFailed(std::int32_t error);
    // Frames the received bytes into carts and hands each to PullSack.
    void SplitCarts();
    // Joins one cart's piece to its sack and queues a completed sack for
    // delivery; true when that completed a sack.
    bool PullSack(const TCartView& cart);
    // Writes a dropped input's rule to the trace; the stream goes on.
    void TraceDrop(TDropReason reason, std::string_view detail) const;
    // Writes a refused input's rule to the trace, then refuses the pipe with 4.
    void RefuseInput(TDropReason reason);
    void ShipSystemSack(TSack& sack);
    // True while the engine's own queued sacks exceed kMaxQueuedEngineBytes:
    // the pipe is then not read until they have gone out.
    bool HoldsTooMuchOutgoing() const { return CartWriter.HoldsTooMuch(); }

    // --- session handshake (handshake.cpp); both pipes are in state 7 ---
    // The machine's step count (0 before it exists), so a step that called out
    // (RSA, the host) can tell whether the pipe is still where it left it.
    std::uint32_t HandshakeTurn() const;
    // The peer's public key of mode 2 (kept also when it was not trusted).
    std::string_view PeerKey() const;
    // Any secret, digest or cipher text of the handshake is still held.
    bool HoldsHandshakeSecrets() const;
    void StartHandshake();
    // A handshake sack the machine does not expect ends the pipe with 4.
    void ShipHandshakeSack(TSack& sack);
    // Queues Finish with the code, then finishes the pipe with it.
    void Refuse(std::int32_t code);
    void RecvFinish(TSack& sack);
    // Acts on what the machine gave until it waits for a peer's sack: RSA work
    // and host questions feed it again (on the pipe looked up anew).
    void FollowHandshake(THandshakeOutput step);
    void ApplyHandshakeOutput(THandshakeOutput& step);
    // Each returns the pipe looked up again, or null when it moved on meanwhile.
    CPipe* RunHandshakeRsa(const TRsaWork& work, THandshakeOutput& step);
    CPipe* AskHostForSession(const TSessionQuestion& question, THandshakeOutput& step);
    // --- end of sacks, carts and handshake ---

    // --- SOCKS client (socks.cpp): outbound pipes through a proxy, states 3 to 6 ---
    // The link to the proxy is up (state 2 writable, SocksServer set): restarts
    // the handshake clock and sends the SOCKS 4 request or SOCKS 5 greeting.
    void SocksConnected();
    // The bytes of one receive in states 3 to 6: each proxy reply must arrive
    // whole in one receive; bytes after the part examined are dropped. Moves
    // on to the next SOCKS state, to OutwardConnectionReady (state 7), or
    // finishes the pipe with 21.
    void RecvSocksReply(const TJar& bytes);
    // One send of the whole message, wiped afterwards; false (pipe finished
    // with 21) if the socket takes less.
    bool SendSocksMessage(TJar& message);
    // --- end of SOCKS client ---

    // --- okays and flow control (okay.cpp, flow.cpp; the rules in CFlowControl) ---
    // An okay for wire code `code` (application code + 1000) arrived: confirms
    // the oldest waiting packet of that code and raises OnPacketSent; only in
    // state 8, ignored when nothing of that code waits.
    void ShipOkaySack(std::int32_t code);
    // Queues flow control's reports; a new bulk size also resizes the
    // socket's receive buffer.
    void SendFlowReports(const TFlowReports& reports);
    // --- end of okays and flow control ---

private:
    // The engine that owns the pipe runs its steps and keeps its bookkeeping;
    // tests reach the state they arrange or inspect through one probe
    // (tests/support/pipe_probe.h). Nothing else reads these fields.
    friend class CMill;
    friend struct TPipeProbe;

    // --- fields, in the order of the pipe's data model ---
    platform::SocketHandle Socket = platform::kNoSocket;
    std::uint32_t Handle;
    std::uint32_t RemoteHandle = 0;  // the peer's handle of this session; kept only
    std::unique_ptr<CAES> Cipher;  // none until the handshake makes one
    std::uint32_t Moniker = 0;
    TDeadline FinishDeadline;
    CMill& Mill;
    std::uint8_t State = kPipeNew;
    std::string ConnectHost;
    std::int32_t ConnectPort = 0;
    std::int32_t RemotePort = 0;
    std::int32_t LocalPort = 0;
    // Received bytes become carts here, and carts pieces of whole sacks.
    CCartReader CartReader;
    CSackAssembler SackAssembler;
    // Queued sacks become carts here; the carts cut wait in OutBytes until the
    // socket has taken them.
    CCartWriter CartWriter;
    TJar OutBytes;
    TJar BuildBuffer;
    std::string RemoteAddress;
    std::string LocalAddress;
    std::string Protocol;
    std::u16string Username;
    // The opener's password of the sign-in until the handshake starts; its
    // machine then holds it and wipes it once it has answered with its digest
    // (or when the handshake ends).
    TSecretText16 Password;
    // Okays awaited, done-bulk reports, bulk size, window and rate cap.
    CFlowControl Flow;
    bool Inbound = false;
    std::uint32_t StateTick = 0;

    // --- engine bookkeeping ---
    std::int32_t Error = 0;       // first failure of the running sequence (see header)
    std::uint64_t Sequence;       // creation order: the order of Pipes
    std::uint8_t Interest = 0;    // readiness registered with the engine's poller
    std::uint8_t Readiness = 0;   // what the poller reported for the running pass
    // Set by the framing step when it stopped at its per-pass limit with whole
    // carts left in the cart reader: the pass then serves the pipe although
    // its socket reports nothing new.
    bool MoreToFrame = false;
    // Changed since the pass last refreshed its poller interest and its next
    // check (CMill::PipeChanged).
    bool MarkedForRefresh = false;
    // When the pass checks this pipe's deadlines next (CMill::Checks); kNoCheck
    // while none is scheduled.
    std::uint64_t CheckDue = kNoCheck;
    // The machine of this pipe's side: made when the opener's link is up
    // (StartHandshake) or when an accepted pipe receives its first handshake
    // sack; a refused one stays, so that the peer's key stays readable, and a
    // granted one goes (the key moves to GrantedPeerKey).
    std::unique_ptr<CHandshakeMachine> Handshake;
    // The peer's public key of mode 2, moved out of the machine at the grant.
    std::string GrantedPeerKey;
    // The exchange with the proxy, made when the link to it is up (most pipes
    // never have one); its stage decides the pipe's state.
    std::unique_ptr<CSocksClient> Socks;
};

}  // namespace corvex
