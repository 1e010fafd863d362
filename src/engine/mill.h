// CMill: the session engine. It owns the listening pipe, every session pipe,
// the engine's settings, a hidden message window on the thread that created it
// and the ticker thread (CPump).
//
// Thread: everything here runs on the creating thread, which must run a message
// loop (platform/message_queue.h). The ticker thread touches only Busy and posts
// the pass message.
// Failure: operations give false / 0 / empty and leave a code in LastError (a
// library code or a Windows socket error number); asynchronous failures reach
// the facade through the handlers in Events.
// Ownership: the host sets Settings and Events; everything else is the
// engine's own and changes only through its methods.
// Re-entrancy: callbacks, and long computations that process messages, may run
// passes and deliveries nested inside a running step. Pipes are therefore freed
// only by a pass that is not nested in any other engine call (Depth), and code
// that calls out looks its pipe up again by handle afterwards.
// Cost: a pass touches only pipes that have work. Code that changes a pipe
// outside a pass (a facade call, a delivery, a step that called out) says so
// with PipeChanged, so that the next pass refreshes the pipe; a lookup alone
// changes nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/check_schedule.h"
#include "engine/pipe.h"
#include "engine/pump.h"
#include "engine/sack.h"
#include "engine/serve_order.h"
#include "foundation/jar.h"
#include "foundation/secret.h"
#include "platform/message_queue.h"
#include "platform/socket.h"

namespace corvex {

class CMill;

// Callback slots. Every slot receives the engine as sender and the pipe's
// handle; an empty slot is skipped.
using TSessionRequestEvent =
    std::function<void(CMill& sender, std::uint32_t pipe, const std::u16string& protocol,
                       const std::u16string& username, std::u16string& password, bool& accept)>;
using TPipeEvent = std::function<void(CMill& sender, std::uint32_t pipe)>;
using TPipeCodeEvent = std::function<void(CMill& sender, std::uint32_t pipe, std::int32_t code)>;
using TPacketReceivedEvent =
    std::function<void(CMill& sender, std::uint32_t pipe, const TJar& payload, std::int32_t code)>;

// Private window messages.
inline constexpr std::uint32_t kPassMessage = 1025;
inline constexpr std::uint32_t kDeliverMessage = 1026;

inline constexpr int kListenBacklog = 5;
// Inbound pipes that have not been granted a session yet (states 7 and below).
// Beyond this the listener stops accepting and further connections wait in the
// listen backlog, so connections that never authenticate cannot take every
// descriptor of the process. A handshake lasts at most 30 s, so a legitimate
// peer waits at most that long for a slot.
inline constexpr std::size_t kMaxPendingInbound = 64;
// Of those, at most this many from one source address. Without it a single
// host could hold every slot with silent connections renewed every 30 s and
// lock everyone else out; a legitimate host rarely opens more than a few
// sessions at once. A connection over the cap is closed as soon as it is
// accepted (leaving it in the backlog would block the hosts behind it).
inline constexpr std::size_t kMaxPendingInboundPerSource = 8;

// The settings the host gives the engine: a plain value with no invariants.
// The engine reads them when it needs them, the security settings only when
// a handshake starts, so a change never affects a session already open.
struct TMillSettings {
    std::string LogPath;      // trace file; empty: no trace
    std::string PublicKey;    // raw bytes
    TSecretBytes PrivateKey;  // raw bytes
    TSecretBytes SecretKey;   // 8-bit text of the system code page (CMill::SetSecretKey)
    std::vector<std::string> Fingerprints;
    std::int32_t SecurityMode = 0;
    std::u16string ClientAddress;  // local address outbound pipes bind to
    std::u16string ServerAddress;  // local address the listener binds to
    std::uint8_t SocksVersion = 4;
    std::u16string SocksServer;  // empty: connect directly
    std::u16string SocksUsername;
    TSecretText16 SocksPassword;
    std::int32_t SocksPort = 0;
};

// The host's handlers; an empty one is skipped. The engine copies a handler
// before it calls it, so a handler may replace itself.
struct TMillEvents {
    TSessionRequestEvent OnSessionRequest;
    TPipeEvent OnSessionOpen;
    TPipeEvent OnSessionInvoked;
    TPipeCodeEvent OnSessionRejected;
    TPipeCodeEvent OnInvocationRejected;
    TPipeCodeEvent OnSessionClosed;
    TPacketReceivedEvent OnPacketReceived;
    TPipeCodeEvent OnPacketSent;
    // Raised each time the nesting returns to 0, at the very end of the
    // outermost engine call (a pass, a delivery, CloseSession). It is the last
    // thing that call does with the engine, so the handler may destroy the
    // engine, provided no frame of the owner's own still uses it. An engine
    // call made inside the handler raises it again. Must not throw.
    std::function<void()> OnSettled;
};

class CMill {
public:
    CMill();
    ~CMill();
    CMill(const CMill&) = delete;
    CMill& operator=(const CMill&) = delete;

    // Set by the host; see TMillSettings and TMillEvents.
    TMillSettings Settings;
    TMillEvents Events;

    // --- queries ---
    // The code the last failing operation left (a library code or a Windows
    // socket error number); 0 after an operation that succeeded.
    std::int32_t LastError() const { return LastErrorCode; }
    // Passes completed, nested ones included: a test that checks that nothing
    // happened waits for passes, which could have made it happen, not for time.
    std::uint64_t PassesRun() const { return PassCount; }
    // True while no pass, delivery or callback-raising call of this engine is
    // on the stack: only then may the owner destroy the engine.
    bool Settled() const { return Depth == 0; }
    // Session pipes alive (the listener not counted), and their handles in
    // creation order.
    std::size_t PipeCount() const { return Pipes.size(); }
    std::vector<std::uint32_t> PipeHandles() const;
    // The live pipe with this handle, or null; valid until the next pass.
    const CPipe* FindPipe(std::uint32_t pipe) const { return GetPipe(pipe); }
    // The listening pipe's local port; 0 without one.
    std::int32_t ListeningPort() const;
    // The host's addresses, found when the engine was made: what "localhost"
    // resolves to, the IPv4 interface addresses (non-loopback first) and
    // those as one comma-separated list.
    const std::string& LoopbackAddress() const { return Loopback; }
    const std::vector<std::string>& LocalAddresses() const { return Addresses; }
    const std::string& LocalIPList() const { return AddressList; }
    // Whether every character of the last SetSecretKey fitted the code page.
    bool SecretKeyExact() const { return SecretExact; }

    // --- operations for the facade ---
    bool StartListening(std::int32_t port);
    void StopListening();
    bool IsListening() const;
    // 0 when no pipe could be started (LastError tells why; no callback).
    std::uint32_t OpenSession(const std::u16string& host, std::int32_t port, const std::u16string& protocol,
                              const std::u16string& username, const std::u16string& password);
    bool CloseSession(std::uint32_t pipe);
    std::uint32_t GetMoniker(std::uint32_t pipe);
    bool SetMoniker(std::uint32_t pipe, std::uint32_t value);
    std::u16string GetUsername(std::uint32_t pipe);
    std::string GetRemoteAddress(std::uint32_t pipe);
    std::int32_t GetRemotePort(std::uint32_t pipe);
    bool ServerConnection(std::uint32_t pipe);
    std::u16string GetSecretKey() const;
    // Stored as 8-bit text; SecretKeyExact tells whether every character fitted.
    void SetSecretKey(const std::u16string& key);

    // --- shared steps ---
    // The live pipe with this handle, or null. Only a lookup: a caller that
    // changes the pipe calls PipeChanged.
    CPipe* GetPipe(std::uint32_t pipe) const;
    // The pipe changed outside a pass: the next pass refreshes its poller
    // interest, framing backlog and next deadline check.
    void PipeChanged(CPipe& pipe);
    void SetError(std::int32_t code);
    void Trace(std::string_view message) const;
    // The pipe closes this socket: the poller stops watching it.
    void ForgetSocket(platform::SocketHandle socket);

    // --- the ticker (any thread) ---
    // Posts one pass message unless the last one has not run yet; a post that
    // fails clears the flag again, so a full queue never stops the passes.
    void RequestPass();

    // --- the pass (message 1025) ---
    void PumpUp();

    // --- delivery (message 1026) ---
    // Hands a completed sack on: it is delivered after the running pass ends,
    // in the order the sacks were completed, one delivery each.
    void QueueDelivery(std::uint32_t pipe, std::unique_ptr<TSack> sack);

    // --- packets (build_buffer.cpp, sack_queue.cpp) ---
    // Each appends one field to the pipe's BuildBuffer; false for an invalid
    // handle, and (with LastError 4) for a field of 2^31 bytes or more, which
    // the field codec cannot carry.
    bool BytesToBuffer(std::uint32_t pipe, const TJar& bytes);
    bool TextToBuffer(std::uint32_t pipe, const std::u16string& text);
    bool IntegerToBuffer(std::uint32_t pipe, std::int32_t value);
    bool Int64ToBuffer(std::uint32_t pipe, std::int64_t value);
    bool BooleanToBuffer(std::uint32_t pipe, bool value);
    // Queues the BuildBuffer as a packet with code + 1000 on an established
    // pipe; the sack (owned by the pipe) or none. Not established: none, and
    // the fields stay. A code outside 0 to kMaxApplicationCode or more than
    // kMaxPacketPayload bytes of fields: none, LastError 4, fields dropped.
    TSack* SendSack(std::uint32_t pipe, std::int32_t code, bool needOkay);

    // --- handshake RSA steps (handshake_rsa.cpp) ---
    // Only one RSA step of a handshake may be on the stack at a time (they
    // process messages while they compute): while one runs, a delivery that
    // would start another waits at the front of the delivery queue. Each
    // begin is paired with one end, which lets waiting deliveries go on.
    void BeginHandshakeRsa() { ++HandshakeRsaSteps; }
    void EndHandshakeRsa();
    void ResumeDeliveries();

    // --- okays and flow control (okay.cpp) ---
    // Code 0: every waiting okay; otherwise those of that application code.
    // 0 for an invalid handle (LastError 3) and for a code no packet can carry.
    std::int32_t GetOkayCount(std::uint32_t pipe, std::int32_t code);
    // The payload bytes of the same entries, clamped to 2^31 - 1.
    std::int32_t GetOkaySize(std::uint32_t pipe, std::int32_t code);
    // The peer's bulk size, capped by the send-rate budget.
    std::int32_t GetFreeRoom(std::uint32_t pipe);
    // --- end of okays and flow control ---

private:
    // Tests arrange and inspect this state through one probe
    // (tests/support/mill_probe.h); nothing else reads it.
    friend struct TMillProbe;

    struct PendingAccept {
        std::uint32_t pipe;
        std::uint32_t source;  // the peer's IPv4 address
    };
    struct Delivery {
        std::uint32_t pipe;
        std::unique_ptr<TSack> sack;
    };

    CPipe& AddPipe();  // appends a new pipe to Pipes
    std::unique_ptr<CPipe> NewPipe();
    std::uint32_t NewHandle();
    void DestroyPipe(std::unique_ptr<CPipe> pipe);
    // Counts one engine call on the stack. Every frame that holds one declares
    // it before any local that needs destroying, so that its destructor, which
    // may raise OnSettled, is the frame's last use of the engine.
    class NestingGuard {
    public:
        explicit NestingGuard(CMill& mill) : mill_(mill) { ++mill_.Depth; }
        ~NestingGuard() {
            if (--mill_.Depth == 0) mill_.RaiseSettled();
        }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        CMill& mill_;
    };

    // Records the pipe as the one the running facade call works on; false
    // and LastError 3 for a handle of no live pipe.
    bool SelectPipe(std::uint32_t pipe);
    // The phases of a pass, in their order.
    void DetectSessionInvoked();
    void PurgePipes();
    void CheckTimeouts();
    void ServePipes();
    // Ships one completed sack on its pipe while that is in states 2 to 8.
    void DeliverSack(std::uint32_t pipe, std::unique_ptr<TSack> sack);
    bool DeliveryMustWait(const TSack& sack) const;
    void RaiseSettled() noexcept;
    void HandleMessage(std::uint32_t message);
    void TakeReadiness();
    void ForgetReadiness();
    void RefreshPipes();
    void RefreshPipe(CPipe& pipe, std::uint32_t now);
    std::size_t CountPendingInbound();
    std::size_t CountPendingInboundFrom(std::uint32_t source);
    void UpdateInterest(CPipe& pipe, std::uint8_t wanted);
    void ScheduleCheck(CPipe& pipe, std::uint32_t now);
    std::vector<TVisit> TakeDueChecks();
    void CheckDeadline(CPipe& pipe);
    void ServePipe(CPipe& pipe);
    void FlushPassSacks(std::vector<Delivery>& completed);
    void PostDeliveryWakeup();
    void DeliverNext();
    void ResolveLoopback();
    void ListLocalAddresses();

    // --- fields, in the order of the engine's data model ---
    // Set by the ticker thread, cleared by the pass it asked for.
    std::atomic<bool> Busy{false};
    std::unique_ptr<platform::MessageWindow> Window;
    std::vector<std::unique_ptr<CPipe>> Pipes;  // creation order; not the listener
    CPipe* SelectedPipe = nullptr;
    std::unique_ptr<CPump> Pump;
    std::int32_t LastErrorCode = 0;
    bool SecretExact = true;
    std::string Loopback = "127.0.0.1";
    std::vector<std::string> Addresses;
    std::string AddressList;
    std::unique_ptr<CPipe> Listener;

    // --- engine bookkeeping ---
    // RSA steps of handshakes on the stack (see BeginHandshakeRsa).
    int HandshakeRsaSteps = 0;
    // Nesting of passes, deliveries and facade calls that may raise callbacks.
    int Depth = 0;
    std::uint64_t PassCount = 0;
    platform::SocketPoller Poller;
    std::unordered_map<std::uint32_t, CPipe*> PipeIndex;  // handle -> live pipe in Pipes
    std::uint32_t LastHandle = 0;
    std::uint64_t NextSequence = 0;
    std::vector<platform::SocketReadiness> Ready;  // of the last poll; its pipes hold Readiness
    std::vector<TVisit> Visits;                    // pipes with work in the running pass

    // A pass touches only pipes that have work, so what it would otherwise
    // find by walking every pipe is kept as it changes:
    //  - pipes changed since the last pass (PipeChanged: facade calls,
    //    deliveries, steps that called out, the pipes a pass served or timed):
    //    their poller interest, framing backlog and next check are refreshed.
    //    Only a pass not nested in another engine call empties the list, so a
    //    change made after a nested pass is still seen.
    std::vector<std::uint32_t> PipesToRefresh;
    //  - accepted pipes that may still be in the handshake (about
    //    kMaxPendingInbound), for the accept limit;
    std::vector<PendingAccept> PendingInbound;
    //  - pipes shut down (state 10) and waiting for the purge;
    std::vector<std::uint32_t> ShutDownQueue;
    //  - the next deadline check of every pipe in states 2 to 9.
    TCheckSchedule Checks;

    std::deque<Delivery> Deliveries;             // completed by ended passes, not yet delivered
    std::vector<Delivery>* PassSacks = nullptr;  // completed by the running pass
    bool DeliveryPosted = false;                 // one wake-up message waits
};

}  // namespace corvex
