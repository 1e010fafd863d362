#include "engine/socks_client.h"

#include "engine/socks_messages.h"

namespace corvex {

namespace {

// Every reply is judged on its first two bytes.
constexpr std::size_t kSocksReplyBytes = 2;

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

TSocksStage CSocksClient::Take(const TJar& reply, TJar& out) {
    out.clear();
    switch (stage_) {
        case TSocksStage::kSocks4Request: return TakeSocks4Reply(reply);
        case TSocksStage::kSocks5Greeting: return TakeMethod(reply, out);
        case TSocksStage::kSocks5Login: return TakeLoginStatus(reply, out);
        case TSocksStage::kSocks5Connect: return TakeConnectReply(reply);
        default: return stage_;  // nothing is awaited
    }
}

TSocksStage CSocksClient::Fail(TDropReason reason) {
    stage_ = TSocksStage::kFailed;
    failure_ = reason;
    username_.clear();
    password_.clear();
    return stage_;
}

TSocksStage CSocksClient::TakeSocks4Reply(const TJar& reply) {
    if (reply.size() < kSocksReplyBytes) return Fail(TDropReason::kSocksShortReply);
    // Byte 0 of a SOCKS 4 reply is the reply version, always 0.
    if (reply[0] != 0x00) return Fail(TDropReason::kSocksWrongVersion);
    if (!Socks4Granted(reply)) return Fail(TDropReason::kSocks4Refused);
    return stage_ = TSocksStage::kTunnelReady;
}

TSocksStage CSocksClient::TakeMethod(const TJar& reply, TJar& out) {
    if (reply.size() < kSocksReplyBytes) return Fail(TDropReason::kSocksShortReply);
    switch (Socks5ChosenMethod(reply)) {
        case kSocks5MethodNone: return SendConnect(out);
        case kSocks5MethodLogin: return SendLogin(out);
        default:
            return Fail(reply[0] != kSocks5Version ? TDropReason::kSocksWrongVersion
                                                   : TDropReason::kSocks5NoAcceptableMethod);
    }
}

TSocksStage CSocksClient::SendLogin(TJar& out) {
    const bool built = BuildSocks5Credentials(username_.view(), password_.view(), out);
    username_.clear();
    password_.clear();
    if (!built) return Fail(TDropReason::kSocksFieldTooLong);
    return stage_ = TSocksStage::kSocks5Login;
}

TSocksStage CSocksClient::TakeLoginStatus(const TJar& reply, TJar& out) {
    if (reply.size() < kSocksReplyBytes) return Fail(TDropReason::kSocksShortReply);
    if (!Socks5LoginAccepted(reply)) return Fail(TDropReason::kSocks5LoginRefused);
    return SendConnect(out);
}

TSocksStage CSocksClient::SendConnect(TJar& out) {
    username_.clear();
    password_.clear();
    if (!BuildSocks5ConnectRequest(host_, port_, out)) return Fail(TDropReason::kSocksFieldTooLong);
    return stage_ = TSocksStage::kSocks5Connect;
}

TSocksStage CSocksClient::TakeConnectReply(const TJar& reply) {
    if (reply.size() < kSocksReplyBytes) return Fail(TDropReason::kSocksShortReply);
    if (reply[0] != kSocks5Version) return Fail(TDropReason::kSocksWrongVersion);
    if (!Socks5Connected(reply)) return Fail(TDropReason::kSocks5ConnectRefused);
    return stage_ = TSocksStage::kTunnelReady;
}

}  // namespace corvex
