/*
 * Drives the client side of a SOCKS 4 or SOCKS 5 exchange as a stage machine that builds each
 * outgoing message and judges each reply. A Start call sets the first stage that awaits a reply
 * and returns the opening message. Each Take then collects reply bytes and checks them against the
 * current stage with RefusalIn; when they are accepted, Advance builds the next message into out.
 * The SOCKS 5 credentials are kept only until the login or connect request is built, or until the
 * exchange fails.
 */
#include "engine/socks_client.h"

#include <utility>

#include "engine/socks_messages.h"

namespace corvex {

namespace {

// Every reply is judged on its first two bytes.
constexpr std::size_t kSocksJudgedBytes = 2;

}  // namespace

TJar CSocksClient::StartSocks4(std::uint32_t address, std::uint16_t port) {
    stage_ = TSocksStage::kSocks4Request;
    return BuildSocks4Request(port, address);
}

TJar CSocksClient::StartSocks5(std::string_view host, std::uint16_t port, std::string_view username,
                               std::string_view password) {
    stage_ = TSocksStage::kSocks5Greeting;
    host_ = host;
    port_ = port;
    username_.Assign(username);
    password_.Assign(password);
    return BuildSocks5Greeting(!username.empty());
}

TSocksStage CSocksClient::Take(const TJar& bytes, TJar& out) {
    out.clear();
    // Outside the stages that await a reply, for example once the tunnel is ready or the exchange
    // has failed, bytes are ignored and the current stage is returned with out left empty.
    if (!Awaiting()) return stage_;
    // TCP may cut a reply anywhere, even between the two bytes it is judged
    // on: they are collected across receives.
    pending_.append(bytes.data(), bytes.size());
    if (pending_.size() < kSocksJudgedBytes) return stage_;
    // pending_ is left empty, so the next reply is collected from its first byte.
    const TJar reply = std::exchange(pending_, TJar());
    if (const TDropReason refusal = RefusalIn(reply); refusal != TDropReason::kNone) return Fail(refusal);
    return Advance(reply, out);
}

bool CSocksClient::Awaiting() const {
    return stage_ == TSocksStage::kSocks4Request || stage_ == TSocksStage::kSocks5Greeting ||
           stage_ == TSocksStage::kSocks5Login || stage_ == TSocksStage::kSocks5Connect;
}

TDropReason CSocksClient::RefusalIn(const TJar& reply) const {
    switch (stage_) {
        case TSocksStage::kSocks4Request:
            // Byte 0 of a SOCKS 4 reply is the reply version, always 0.
            if (reply[0] != 0x00) return TDropReason::kSocksWrongVersion;
            return Socks4Granted(reply) ? TDropReason::kNone : TDropReason::kSocks4Refused;
        case TSocksStage::kSocks5Greeting:
            if (Socks5ChosenMethod(reply) >= 0) return TDropReason::kNone;
            // A reply with no usable method is told apart by its version byte: a wrong version
            // means a protocol mismatch, while the right one means a proxy that accepts none of
            // the offered methods.
            return reply[0] != kSocks5Version ? TDropReason::kSocksWrongVersion
                                              : TDropReason::kSocks5NoAcceptableMethod;
        case TSocksStage::kSocks5Login:
            return Socks5LoginAccepted(reply) ? TDropReason::kNone : TDropReason::kSocks5LoginRefused;
        default:
            if (reply[0] != kSocks5Version) return TDropReason::kSocksWrongVersion;
            return Socks5Connected(reply) ? TDropReason::kNone : TDropReason::kSocks5ConnectRefused;
    }
}

TSocksStage CSocksClient::Advance(const TJar& reply, TJar& out) {
    switch (stage_) {
        case TSocksStage::kSocks5Greeting:
            // Any accepted method other than the login one goes straight to the connect request.
            return Socks5ChosenMethod(reply) == kSocks5MethodLogin ? SendLogin(out) : SendConnect(out);
        case TSocksStage::kSocks5Login: return SendConnect(out);
        default: return stage_ = TSocksStage::kTunnelReady;  // the SOCKS 4 or the connect reply
    }
}

TSocksStage CSocksClient::Fail(TDropReason reason) {
    stage_ = TSocksStage::kFailed;
    failure_ = reason;
    username_.clear();
    password_.clear();
    return stage_;
}

TSocksStage CSocksClient::SendLogin(TJar& out) {
    const bool built = BuildSocks5Credentials(username_.view(), password_.view(), out);
    username_.clear();
    password_.clear();
    if (!built) return Fail(TDropReason::kSocksFieldTooLong);
    return stage_ = TSocksStage::kSocks5Login;
}

TSocksStage CSocksClient::SendConnect(TJar& out) {
    username_.clear();
    password_.clear();
    if (!BuildSocks5ConnectRequest(host_, port_, out)) return Fail(TDropReason::kSocksFieldTooLong);
    return stage_ = TSocksStage::kSocks5Connect;
}

}  // namespace corvex
