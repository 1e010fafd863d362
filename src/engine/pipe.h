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
#include <string>
#include <vector>

#include "crypto/caes.h"
#include "engine/deadline.h"
#include "engine/okay.h"
#include "engine/sack.h"
#include "foundation/jar.h"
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
inline constexpr std::int32_t kInitialWindow = 1024;

class CPipe {
public:
    CPipe(CMill& mill, std::uint32_t handle, std::uint64_t sequence);
    ~CPipe();
    CPipe(const CPipe&) = delete;
    CPipe& operator=(const CPipe&) = delete;

    // --- fields, in the order of the pipe's data model ---
    platform::SocketHandle Socket = platform::kNoSocket;
    std::uint32_t Handle;
    std::uint32_t RemoteHandle = 0;  // the peer's handle of this session; kept only
    std::unique_ptr<CAES> Cipher;  // none until the handshake makes one
    std::uint32_t Moniker = 0;
    TDeadline FinishDeadline;
    std::uint32_t RateWindowStart = 0, RateBytes = 0;
    std::uint32_t LastDoneBulkTime = 0, TimePerBulk = 0, LastBulkTime = 0;
    CMill& Mill;
    std::uint8_t State = kPipeNew;
    std::string ConnectHost;
    std::int32_t ConnectPort = 0;
    std::int32_t RemotePort = 0;
    std::int32_t LocalPort = 0;
    TJar InBytes, OutBytes;
    TJar BuildBuffer;
    std::string RemoteAddress;
    std::string LocalAddress;
    std::string Protocol;
    // Handshake texts (byte strings).
    std::string ExpectedProof, ExpectedPasswordAnswer, PeerKey, PeerCipherText, OwnCipherText;
    std::string SessionSecret;
    std::u16string Username, Password;
    std::vector<std::unique_ptr<TSack>> SendQueue;
    std::vector<TOkay> Okays;
    std::vector<std::unique_ptr<TSack>> PartialSacks;
    std::int32_t SendWindow = kInitialWindow;
    std::int32_t BulkSize = kInitialWindow;
    std::int64_t InFlight = 0;
    std::int32_t BulkReceived = 0;
    bool Inbound = false;
    std::uint32_t StateTick = 0;
    std::int32_t RequestedRate = 0, OwnRate = 0, PeerRate = 0, EffectiveRate = 0;

    // --- engine bookkeeping ---
    std::int32_t Error = 0;       // first failure of the running sequence (see header)
    std::uint64_t Sequence;       // creation order: the order of Pipes
    std::uint8_t Interest = 0;    // readiness registered with the engine's poller
    std::uint8_t Readiness = 0;   // what the poller reported for the running pass
    // Set by the framing step when it stopped at its per-pass limit with whole
    // carts left in InBytes: the pass then serves the pipe although its socket
    // reports nothing new.
    bool MoreToFrame = false;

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
};

}  // namespace corvex
