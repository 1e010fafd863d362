// CSocksClient: the client side of a SOCKS 4 or SOCKS 5 exchange that asks a
// proxy for a tunnel to a host and port. Bytes in (the proxy's replies), bytes
// out (the messages to send), and where the exchange stands; no socket.
//
//   SOCKS 4:                      request -> reply                       (tunnel)
//   SOCKS 5 without credentials:  greeting -> method; connect -> reply    (tunnel)
//   SOCKS 5 with credentials:     greeting -> method; login -> status;
//                                 connect -> reply                       (tunnel)
//
// A proxy may ask for credentials although none were offered; empty ones are
// sent then. The destination goes to a SOCKS 5 proxy as a name, also a dotted
// one (the proxy resolves it); a SOCKS 4 request carries an IPv4 address, which
// the caller resolves (resolving is I/O). Each reply is judged on its first
// two bytes, which may come in separate receives; the other bytes of the
// receive that completes them are not read (proxies differ in what they send
// there, and some send nothing more), and any that come later reach the
// session stream, where bytes before a cart's marker are skipped.
//
// Failure: every refusal, short or malformed reply, and every message that
// cannot be written (a text longer than its one-byte length field) ends the
// exchange in kFailed with a named reason; the caller ends the pipe with
// "Cannot connect to SOCKS server". Replies after the end are ignored.
// Ownership: holds the credentials (wiped) until they are sent or the client
// is destroyed. Thread: one thread at a time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/drop_reason.h"
#include "foundation/jar.h"
#include "foundation/secret.h"

namespace corvex {

enum class TSocksStage : std::uint8_t {
    kIdle,              // not started
    kSocks4Request,     // the SOCKS 4 request is out; its reply is awaited
    kSocks5Greeting,    // the greeting is out; the chosen method is awaited
    kSocks5Login,       // the credentials are out; their status is awaited
    kSocks5Connect,     // the connect request is out; its reply is awaited
    kTunnelReady,       // the proxy connected us: the session starts through it
    kFailed,            // see Failure()
};

class CSocksClient {
public:
    // The SOCKS 4 request for `address` (host byte order) and `port`.
    TJar StartSocks4(std::uint32_t address, std::uint16_t port);
    // The SOCKS 5 greeting, offering the login when `username` is not empty.
    // The destination and credentials (8-bit texts) are kept for later steps.
    TJar StartSocks5(std::string_view host, std::uint16_t port, std::string_view username,
                     std::string_view password);
    // Bytes received from the proxy. Gives the next message to send in `out`
    // (empty when there is none) and the stage reached (the same stage while
    // fewer than two bytes of the reply have come).
    TSocksStage Take(const TJar& bytes, TJar& out);

    TSocksStage Stage() const { return stage_; }
    // Why the exchange failed (kNone unless Stage() is kFailed).
    TDropReason Failure() const { return failure_; }

private:
    TSocksStage Fail(TDropReason reason);
    bool Awaiting() const;
    TDropReason RefusalIn(const TJar& reply) const;
    TSocksStage Advance(const TJar& reply, TJar& out);
    TSocksStage SendLogin(TJar& out);
    TSocksStage SendConnect(TJar& out);

    TSocksStage stage_ = TSocksStage::kIdle;
    TDropReason failure_ = TDropReason::kNone;
    std::string host_;
    std::uint16_t port_ = 0;
    TSecretBytes username_, password_;
    TJar pending_;  // the first byte of a reply that came alone
};

}  // namespace corvex
