// A peer that speaks the session protocol as raw bytes on a loopback socket,
// built byte by byte from the wire layout (cart heads, field layouts), so the
// engine is checked against bytes it did not produce itself. Everything is
// non-blocking: waiting pumps the test thread's messages, so an engine on the
// same thread keeps running. Header-only, for the engine tests.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/jar.h"
#include "platform/socket.h"
#include "support/pump.h"

namespace corvex::testing {

struct RawCart {
    std::uint8_t flags = 0;
    std::int32_t code = 0;
    TJar chunk;
};

// One cart: the marker "ITRE", the flags byte, the 32-bit little-endian length
// (4 + chunk), the 32-bit code, then the chunk.
inline TJar RawCartBytes(std::uint8_t flags, std::int32_t code, const TJar& chunk) {
    TJar cart(std::string_view("ITRE"));
    cart.push_back(flags);
    const auto length = static_cast<std::uint32_t>(4 + chunk.size());
    for (int i = 0; i < 4; ++i) cart.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    const auto code_bits = static_cast<std::uint32_t>(code);
    for (int i = 0; i < 4; ++i) cart.push_back(static_cast<std::uint8_t>(code_bits >> (8 * i)));
    cart.append(chunk.data(), chunk.size());
    return cart;
}

// Fields as the field codec writes them, built byte by byte.
inline void RawInteger(TJar& jar, std::int32_t value) {
    for (int i = 0; i < 4; ++i) jar.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
}
inline void RawText(TJar& jar, std::string_view text) {
    RawInteger(jar, static_cast<std::int32_t>(text.size()));
    jar.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}
inline void RawWideText(TJar& jar, std::u16string_view text) {
    RawInteger(jar, static_cast<std::int32_t>(2 * text.size()));
    for (char16_t unit : text) {
        jar.push_back(static_cast<std::uint8_t>(unit));
        jar.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer() {
        platform::SocketClose(socket_);
        platform::SocketClose(listener_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Connects to a listening engine on 127.0.0.1.
    bool Connect(std::uint16_t port) {
        if (platform::SocketCreate(socket_) != 0 || platform::SocketSetNonBlocking(socket_) != 0) return false;
        std::int32_t error = platform::SocketConnect(socket_, 0x7F000001, port);
        if (error != 0 && error != platform::kSocketWouldBlock) return false;
        return PumpUntil([&] {
            std::uint32_t peer = 0;
            std::uint16_t peer_port = 0;
            return platform::SocketPeerAddress(socket_, peer, peer_port) == 0;
        });
    }

    // Listens on a free loopback port for an engine to connect to.
    std::uint16_t Listen() {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        if (platform::SocketCreate(listener_) != 0 || platform::SocketBind(listener_, 0x7F000001, 0) != 0 ||
            platform::SocketSetNonBlocking(listener_) != 0 || platform::SocketListen(listener_, 5) != 0 ||
            platform::SocketLocalAddress(listener_, address, port) != 0)
            return 0;
        return port;
    }
    bool Accept() {
        return PumpUntil([&] {
            if (platform::SocketAccept(listener_, socket_) != 0) return false;
            platform::SocketSetNonBlocking(socket_);
            return true;
        });
    }

    bool Send(const TJar& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            std::size_t sent = 0;
            std::int32_t error = platform::SocketSend(socket_, bytes.data() + done, bytes.size() - done, sent);
            if (error != 0 && error != platform::kSocketWouldBlock) return false;
            done += sent;
            if (done < bytes.size()) PumpFor(1);
        }
        return true;
    }
    bool SendCart(std::int32_t code, const TJar& chunk, std::uint8_t flags = 6) {
        return Send(RawCartBytes(flags, code, chunk));
    }

    // Waits for at least `count` received bytes (pumping); false on timeout or close.
    bool WaitBytes(std::size_t count, std::uint32_t deadline_ms = 5000) {
        return PumpUntil([&] { return Fill() && received.size() >= count; }, deadline_ms) ||
               received.size() >= count;
    }

    // Takes the next whole cart from the stream, waiting for it.
    bool NextCart(RawCart& cart, std::uint32_t deadline_ms = 5000) {
        if (!WaitBytes(13, deadline_ms)) return false;
        if (received.view().substr(0, 4) != "ITRE") return false;
        const std::uint32_t length = LoadLe32(received.data() + 5);
        if (!WaitBytes(9 + length, deadline_ms)) return false;
        cart.flags = received[4];
        cart.code = static_cast<std::int32_t>(LoadLe32(received.data() + 9));
        cart.chunk = TJar(received.data() + 13, length - 4);
        received.drop_front(9 + length);
        return true;
    }

    // True when the engine has closed the connection (pumping until then).
    bool WaitClosed(std::uint32_t deadline_ms = 5000) {
        return PumpUntil([&] { return !Fill(); }, deadline_ms);
    }

    // Takes what has already arrived, without pumping (no pass runs); false
    // once the other end has closed.
    bool TakeArrived() { return Fill(); }

    TJar received;

private:
    // Reads what has arrived; false once the other end has closed or failed.
    bool Fill() {
        std::uint8_t buffer[4096];
        while (true) {
            std::size_t got = 0;
            std::int32_t error = platform::SocketReceive(socket_, buffer, sizeof buffer, got);
            if (error == platform::kSocketWouldBlock) return true;
            if (error != 0 || got == 0) return false;
            received.append(buffer, got);
        }
    }

    platform::SocketHandle socket_ = platform::kNoSocket;
    platform::SocketHandle listener_ = platform::kNoSocket;
};

// One-field payloads, written without the engine's own writers.
inline TJar IntegerField(std::int32_t value) {
    TJar jar;
    RawInteger(jar, value);
    return jar;
}
inline TJar TextField(std::string_view text) {
    TJar jar;
    RawText(jar, text);
    return jar;
}

}  // namespace corvex::testing
