// TWorld: the nodes, the sessions the scenario opened, and the bookkeeping
// the invariants are checked against (internal to the simulator program).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/sock_lib.h"
#include "sim/keys.h"
#include "sim/network.h"
#include "sim/payload.h"
#include "sim/rng.h"
#include "sim/scenario.h"
#include "sim/socks_proxy.h"

namespace corvex::sim {

// What the accepting host (or the network) will make of a session.
enum class TPlan { Accept, WrongPassword, Refuse, NoListener };

struct TSide {
    int node = -1;
    TSessionHandle handle = 0;
    bool known = false;    // the host has a record (its handle is valid)
    bool granted = false;
    bool ended = false;
    bool closing = false;  // this side's host called CloseSession
    std::int32_t end_code = -1;
    std::map<std::int32_t, std::vector<TPacket>> sent;  // per code, in order
    std::map<std::int32_t, std::uint32_t> received;     // per code, from the other side
    std::map<std::int32_t, std::uint32_t> okays;        // per code, for our packets
};

struct TSession {
    std::uint32_t id = 0;
    TPlan plan = TPlan::Accept;
    std::u16string username, password, host_password;
    SocketHandle socket = platform::kNoSocket;  // the opener's
    bool proxied = false;                       // opened through the SOCKS proxy
    std::uint64_t opened_at = 0;
    std::uint64_t close_at = 0;  // when a host first closed it (0: not yet)
    std::array<TSide, 2> side;   // 0 opener, 1 accepter
};

struct TNode {
    std::unique_ptr<CSockLib> library;
    std::int32_t port = 0;
    bool proxied = false;  // its sessions go out through the SOCKS proxy
    std::map<TSessionHandle, std::pair<std::uint32_t, int>> handles;  // live record -> session, side
};

class TWorld {
public:
    TWorld(const TRunOptions& options, const std::vector<TKeyPair>& keys, TNetwork& network);
    ~TWorld();

    bool Build();
    // One simulated millisecond; `act` lets the scenario draw an action.
    void Step(bool act);
    // Runs until every unbroken session has delivered and acknowledged all
    // it sent; then closes every session and waits for both sides to end.
    void DrainAndClose();
    // After every node is destroyed.
    void CheckNothingOutlives();
    void DestroyNodes();

    bool Failed() const { return !failure_.empty(); }
    void Fail(const std::string& invariant);
    std::string Failure() const { return failure_; }
    std::uint64_t FailedStep() const { return failed_step_; }
    std::vector<std::string> LastEvents() const { return {events_.begin(), events_.end()}; }
    std::uint64_t Digest() const { return digest_; }
    const TRunStats& Stats() const { return stats_; }
    std::uint64_t FaultedSessions() const;

private:
    // scenario.cpp: actions
    void Act();
    void OpenSession();
    void SendOnSession();
    void CloseOneSide();
    TPacket DrawPacket(TSession& session, int side);
    void RunFor(std::uint64_t milliseconds);
    // world.cpp: events and invariants
    void Connect(int node);
    void SetUpProxy();
    void Log(const std::string& line);
    TSession* SessionOf(int node, TSessionHandle handle, int* side);
    void Forget(TSession& session, int side);
    void OnRequest(int node, TSessionHandle handle, const std::u16string& protocol, const std::u16string& username,
                   std::u16string& password, bool& accept);
    void OnGranted(int node, TSessionHandle handle, int expected_side);
    void OnEnded(int node, TSessionHandle handle, std::int32_t code, const char* event);
    void OnReceived(int node, TSessionHandle handle, std::int32_t code);
    void OnOkay(int node, TSessionHandle handle, std::int32_t code);
    std::string EndCodeProblem(const TSession& session, int side, std::int32_t code) const;
    bool Faulted(const TSession& session) const;
    bool Delivered(const TSession& session) const;
    std::string DeliveryGap(const TSession& session) const;
    void CheckRecords();
    void CheckProgress();

    TRunOptions options_;
    const std::vector<TKeyPair>& keys_;
    TNetwork& network_;
    TRng rng_;
    std::vector<TNode> nodes_;
    std::unique_ptr<TSocksProxy> proxy_;
    std::map<std::uint32_t, TSession> sessions_;
    std::uint32_t next_session_ = 1;
    std::uint64_t step_ = 0;
    std::string failure_;
    std::uint64_t failed_step_ = 0;
    std::deque<std::string> events_;
    std::uint64_t digest_ = 0xCBF29CE484222325ull;
    TRunStats stats_;
};

}  // namespace corvex::sim
