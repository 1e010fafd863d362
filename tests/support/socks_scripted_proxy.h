// A SOCKS proxy that follows a script, for tests of the engine's SOCKS client.
// It listens on 127.0.0.1 (any free port), takes one connection, records every
// byte the client sends, and answers each expected request with scripted reply
// bytes. It never connects onward, so a request may name any destination.
//
// Single-threaded and non-blocking: the test calls Poll() while it pumps the
// engine (for example inside the condition of PumpUntil). Header-only, so the
// shared support library needs nothing beyond what engine tests link.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/jar.h"
#include "platform/socket.h"
#include "support/pump.h"

namespace corvex::testing {

struct SocksScriptStep {
    // Bytes the client's request of this step holds; the reply goes out once
    // that many bytes have arrived since the previous step.
    std::size_t request_size = 0;
    // Each chunk is sent on its own, the next one only after gap_ms of real
    // time, so that the client sees them in separate receives.
    std::vector<TJar> reply_chunks;
    std::uint32_t gap_ms = 0;
    // Close the connection once the reply (if any) is out.
    bool close = false;
};

inline TJar Bytes(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

class ScriptedSocksProxy {
public:
    explicit ScriptedSocksProxy(std::vector<SocksScriptStep> script) : script_(std::move(script)) {
        std::uint32_t address = 0;
        if (platform::SocketCreate(listener_) != 0) return;
        if (platform::SocketBind(listener_, 0x7F000001, 0) != 0 || platform::SocketListen(listener_, 1) != 0 ||
            platform::SocketSetNonBlocking(listener_) != 0)
            return;
        platform::SocketLocalAddress(listener_, address, port_);
    }
    ~ScriptedSocksProxy() {
        platform::SocketClose(connection_);
        platform::SocketClose(listener_);
    }
    ScriptedSocksProxy(const ScriptedSocksProxy&) = delete;
    ScriptedSocksProxy& operator=(const ScriptedSocksProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // Every byte the client sent, in order.
    const TJar& received() const { return received_; }
    // The client's bytes of one scripted step (after the script: the tunnel's).
    TJar RequestOfStep(std::size_t step) const {
        std::size_t offset = 0;
        for (std::size_t i = 0; i < step && i < script_.size(); ++i) offset += script_[i].request_size;
        if (offset >= received_.size()) return TJar();
        std::size_t count = step < script_.size() ? script_[step].request_size : received_.size() - offset;
        count = std::min(count, received_.size() - offset);
        return TJar(received_.data() + offset, count);
    }
    bool closed() const { return closed_; }

    // Accepts, reads what waits and sends what is due; never blocks.
    void Poll() {
        if (closed_) return;
        if (connection_ == platform::kNoSocket) {
            if (platform::SocketAccept(listener_, connection_) != 0) return;
            platform::SocketSetNonBlocking(connection_);
        }
        ReadWaiting();
        while (step_ < script_.size()) {
            SocksScriptStep& step = script_[step_];
            if (received_.size() - step_start_ < step.request_size) return;
            if (!SendDueChunks(step)) return;
            if (step.close) {
                platform::SocketClose(connection_);
                connection_ = platform::kNoSocket;
                closed_ = true;
                return;
            }
            step_start_ += step.request_size;
            ++step_;
            chunk_ = 0;
        }
    }

    // Sends bytes down the tunnel (after the script), as the far end would.
    void SendRaw(const TJar& bytes) {
        std::size_t sent = 0;
        platform::SocketSend(connection_, bytes.data(), bytes.size(), sent);
    }

private:
    void ReadWaiting() {
        std::uint8_t buffer[4096];
        while (true) {
            std::size_t got = 0;
            if (platform::SocketReceive(connection_, buffer, sizeof buffer, got) != 0 || got == 0) return;
            received_.append(buffer, got);
        }
    }

    // True once every chunk of the step is out.
    bool SendDueChunks(const SocksScriptStep& step) {
        while (chunk_ < step.reply_chunks.size()) {
            if (chunk_ > 0 && RealMilliseconds() - last_chunk_ms_ < step.gap_ms) return false;
            SendRaw(step.reply_chunks[chunk_]);
            last_chunk_ms_ = RealMilliseconds();
            ++chunk_;
        }
        return true;
    }

    std::vector<SocksScriptStep> script_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    platform::SocketHandle connection_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
    TJar received_;
    std::size_t step_ = 0, chunk_ = 0, step_start_ = 0;
    std::uint64_t last_chunk_ms_ = 0;
    bool closed_ = false;
};

}  // namespace corvex::testing
