// TSocksProxy: a SOCKS 4 and SOCKS 5 proxy on the simulated network, so that
// sessions can run through a proxy as they do through a real one. It speaks
// the CONNECT command (SOCKS 4 with an IPv4 address; SOCKS 5 with a name or
// an IPv4 address, without or with a user name and password), then relays
// bytes both ways; a close or reset on one leg is passed to the other.
// With split replies on, it writes a reply in two pieces now and then, as some
// real proxies do, and its client may read a reply a byte at a time; with them
// off, the client reads each reply whole.
//
// Thread: the simulation's. Step() is called once per simulated millisecond.
#pragma once
#include <cstdint>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/network.h"
#include "sim/rng.h"

namespace corvex::sim {

class TSocksProxy {
public:
    // login: the SOCKS 5 user name and password it demands ("" demands none).
    TSocksProxy(TNetwork& network, std::uint64_t seed, std::string username, std::string password,
                bool split_replies);
    ~TSocksProxy();
    std::uint16_t Port() const;
    void Step();
    // The proxy refuses a tunnel with this chance per thousand requests.
    void SetRefusals(std::uint32_t per_mille) { refuse_per_mille_ = per_mille; }
    // True when the proxy refused the tunnel of this client's socket (the
    // opener's end): a drawn refusal, or its own connect onward failed.
    bool Refused(SocketHandle client) const;

private:
    struct TTunnel;
    void Serve(TTunnel& tunnel);
    bool Negotiate(TTunnel& tunnel);
    void StartConnect(TTunnel& tunnel, std::uint32_t address, std::uint16_t port);
    void FinishConnect(TTunnel& tunnel);
    void Relay(TTunnel& tunnel);
    void Reply(TTunnel& tunnel, std::vector<std::uint8_t> bytes);
    void Flush(SocketHandle socket, std::deque<std::uint8_t>& pending, std::size_t limit = SIZE_MAX);
    void Read(SocketHandle socket, std::deque<std::uint8_t>& into, bool& closed, bool& reset);
    void End(TTunnel& tunnel);

    TNetwork& network_;
    TRng rng_;
    std::string username_, password_;
    std::uint32_t refuse_per_mille_ = 0;
    bool split_replies_;
    SocketHandle listener_;
    std::vector<std::unique_ptr<TTunnel>> tunnels_;
    std::vector<SocketHandle> refused_;
};

}  // namespace corvex::sim
