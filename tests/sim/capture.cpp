// corvex-sim-capture: records what a real opener sends a lone listener, as
// seeds for the fuzz target of a pipe's receive path.
//
//   corvex-sim-capture DIR
//
// For each security mode, with and without a user name, an opening facade
// connects through a recording relay to the same listener the fuzz target
// drives, signs in, sends three packets with okays and closes. The bytes the
// relay passed on toward the listener are written to DIR/<mode>-<user> in the
// fuzz target's input format (the mode byte, then pieces of a length byte and
// its bytes, as they crossed). The network and settings are the fuzz
// target's, so a replay takes the same course up to the first step that
// depends on the listener's random draws.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/lone_listener.h"

namespace corvex::sim {
namespace {

constexpr int kSessionLimitMs = 5000;
constexpr int kClosingMs = 1000;

// Passes bytes between an accepted socket and a socket to the listener,
// keeping those that go toward the listener as the input's pieces.
class TRelay {
public:
    explicit TRelay(TNetwork& network) : network_(network), front_(network.Create()) {
        network_.Bind(front_, 0x7F000001, 0);
        network_.Listen(front_, 4);
    }
    std::uint16_t Port() const { return network_.LocalPort(front_); }

    void Step(std::uint16_t listener_port) {
        if (accepted_ == platform::kNoSocket && network_.Accept(front_, accepted_) == 0) {
            back_ = network_.Create();
            network_.Connect(back_, 0x7F000001, listener_port);
        }
        if (accepted_ == platform::kNoSocket) return;
        if (!(network_.Readiness(back_, platform::kReadyWrite) & platform::kReadyWrite)) return;
        Move(accepted_, back_, true);
        Move(back_, accepted_, false);
    }

    const std::vector<std::uint8_t>& Recorded() const { return recorded_; }

private:
    void Move(platform::SocketHandle from, platform::SocketHandle to, bool record) {
        std::uint8_t buffer[255];
        std::size_t done = 0;
        while (network_.Receive(from, buffer, sizeof buffer, done) == 0 && done != 0) {
            const std::vector<std::uint8_t> piece(buffer, buffer + done);
            if (!SendAll(network_, to, piece)) return;
            if (!record) continue;
            recorded_.push_back(static_cast<std::uint8_t>(done));
            recorded_.insert(recorded_.end(), piece.begin(), piece.end());
        }
    }

    TNetwork& network_;
    platform::SocketHandle front_;
    platform::SocketHandle accepted_ = platform::kNoSocket;
    platform::SocketHandle back_ = platform::kNoSocket;
    std::vector<std::uint8_t> recorded_;
};

struct TCaptured {
    std::vector<std::uint8_t> input;
    bool opened = false;
};

TCaptured Capture(int mode, const std::u16string& user) {
    TNetwork network(kReplaySeed, ReplayFaults());
    TLoneListener listener(mode);
    TRelay relay(network);
    CSockLib opener;
    opener.SetSecurityMode(mode);
    opener.SetSecretKey(u"shared secret");
    opener.SetPublicKey(ReplayKeys().public_key);
    opener.SetPrivateKey(ReplayKeys().private_key);
    bool open = false;
    opener.OnSessionOpen = [&](CSockLib&, TSessionHandle) { open = true; };
    opener.OnSessionRejected = [](CSockLib&, TSessionHandle, std::int32_t) {};
    const TSessionHandle session = opener.OpenSession(u"127.0.0.1", relay.Port(), u"chat", user, u"pw");
    if (session == 0) return {};
    for (int ms = 0; ms < kSessionLimitMs && !open; ++ms) {
        StepOneMillisecond(network);
        relay.Step(listener.Port());
    }
    for (int packet = 0; open && packet < 3; ++packet) {
        opener.TextToBuffer(session, u"packet " + std::u16string(1, static_cast<char16_t>(u'0' + packet)));
        opener.SendPacket(session, 7 + packet, true);
    }
    for (int ms = 0; ms < 100; ++ms) {
        StepOneMillisecond(network);
        relay.Step(listener.Port());
    }
    opener.CloseSession(session);
    for (int ms = 0; ms < kClosingMs; ++ms) {
        StepOneMillisecond(network);
        relay.Step(listener.Port());
    }
    TCaptured captured{{static_cast<std::uint8_t>(mode)}, open};
    captured.input.insert(captured.input.end(), relay.Recorded().begin(), relay.Recorded().end());
    return captured;
}

}  // namespace
}  // namespace corvex::sim

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvex-sim-capture DIR\n");
        return 2;
    }
    for (int mode = 0; mode < 3; ++mode) {
        for (const std::u16string user : {u"", u"ann"}) {
            corvex::sim::TCaptured captured;
            // The simulated platform is per thread: each capture on one of its own.
            std::thread worker([&] { captured = corvex::sim::Capture(mode, user); });
            worker.join();
            if (!captured.opened) {
                std::fprintf(stderr, "corvex-sim-capture: the session of mode %d did not open\n", mode);
                return 1;
            }
            const std::vector<std::uint8_t>& input = captured.input;
            const std::string path = std::string(argv[1]) + "/mode" + std::to_string(mode) + (user.empty() ? "-guest" : "-user");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                                         static_cast<std::streamsize>(input.size()));
            std::printf("%s: %zu bytes\n", path.c_str(), input.size());
        }
    }
    return 0;
}
