/*
 * Holds the fixed listener, network faults and shared keys used by replay and capture, plus
 * helpers that drive a simulated network one millisecond at a time. StepOneMillisecond advances
 * the network clock, then ticks the engines due at that moment, then serves queued messages.
 * SendAll steps through this helper while pushing raw bytes, and DrainArrived reads from the
 * network directly.
 */
#include "sim/lone_listener.h"

#include "platform/message_queue.h"
#include "sim/ticker.h"

namespace corvex::sim {
namespace {

// SendAll gives up after this many simulated milliseconds, one step per try.
constexpr int kSendPatienceMs = 2000;

}  // namespace

const TKeyPair& ReplayKeys() {
    // A function-local static: one pair is made on the first call and reused by every later
    // caller.
    static const std::vector<TKeyPair> keys = MakeKeyPairs(1);
    return keys.front();
}

TFaults ReplayFaults() {
    TFaults faults;
    faults.max_delay_ms = 2;
    faults.stall_per_mille = 0;
    faults.refuse_per_mille = 0;
    faults.reset_per_million_ms = 0;
    return faults;
}

TLoneListener::TLoneListener(int mode) {
    library_.SetSecurityMode(mode);
    library_.SetSecretKey(u"shared secret");
    library_.SetPublicKey(ReplayKeys().public_key);
    library_.SetPrivateKey(ReplayKeys().private_key);
    library_.OnSessionRequest = [](CSockLib&, TSessionHandle, const std::u16string&, const std::u16string&,
                                   std::u16string& password, bool& accept) {
        password = u"pw";
        accept = true;
    };
    library_.OnSessionInvoked = [this](CSockLib&, TSessionHandle) { granted_ = true; };
    library_.OnPacketReceived = [](CSockLib&, TSessionHandle, std::int32_t) {};
    // port_ stays 0 when listening fails, which Listening() reports as false; port 0 lets the
    // network pick a port.
    if (library_.StartListening(0)) port_ = static_cast<std::uint16_t>(library_.ListeningPort());
}

void StepOneMillisecond(TNetwork& network) {
    network.Advance(1);
    TickDueEngines();
    platform::DispatchPending();
}

bool SendAll(TNetwork& network, platform::SocketHandle socket, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    // A peer that stopped reading (a pipe that holds too much, or ended) never
    // takes the rest.
    for (int waited = 0; sent < bytes.size(); ++waited) {
        // Checked before each try, so there are at most 2000 tries and steps.
        if (waited == kSendPatienceMs) return false;
        std::size_t done = 0;
        const std::int32_t error = network.Send(socket, bytes.data() + sent, bytes.size() - sent, done);
        // kSocketWouldBlock counts as a try that took nothing; any other error ends the send.
        if (error != 0 && error != platform::kSocketWouldBlock) return false;
        sent += done;
        // Steps only while bytes remain, so a send that completes in one call advances no time.
        if (sent < bytes.size()) StepOneMillisecond(network);
    }
    return true;
}

void DrainArrived(TNetwork& network, platform::SocketHandle socket) {
    std::uint8_t buffer[4096];
    std::size_t done = 0;
    // Stops at an error or a zero-byte read; the received bytes are discarded.
    while (network.Receive(socket, buffer, sizeof buffer, done) == 0 && done != 0) {
    }
}

}  // namespace corvex::sim
