// The SOCKS client of an outbound pipe: once the TCP link to the proxy is up,
// the pipe asks the proxy for a tunnel to ConnectHost:ConnectPort (states 3 to
// 6) and then starts the session handshake through it (state 7).
//
//   SOCKS 4:                       2 -> 3 -> 7
//   SOCKS 5 without credentials:   2 -> 4 -> 5 -> 7
//   SOCKS 5 with credentials:      2 -> 4 -> 6 -> 5 -> 7
//
// Every refusal, short send or reply other than the accepted ones ends the
// pipe with "Cannot connect to SOCKS server". The exchange keeps its failure to
// itself: it never touches the engine's LastError, so another pipe's or the
// host's last error is not overwritten from inside a pass.
#include "engine/address.h"
#include "engine/mill.h"
#include "engine/socks_messages.h"
#include "foundation/errors.h"
#include "foundation/secret.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace corvex {

namespace {

std::uint16_t WirePort(std::int32_t port) { return static_cast<std::uint16_t>(port); }

}  // namespace

void CPipe::SocksConnected() {
    // The handshake clock starts again for the exchange with the proxy.
    StateTick = platform::TickCount();
    TJar message;
    bool built = true;
    if (Mill.SocksVersion == kSocks4Version) {
        State = kPipeSocks4Request;
        // A SOCKS 4 request carries an IPv4 address, so the name is resolved here.
        std::uint32_t address = 0;
        built = ResolveHost(ConnectHost, address) == 0;
        if (built) message = BuildSocks4Request(WirePort(ConnectPort), address);
    } else {
        State = kPipeSocks5Greeting;
        message = BuildSocks5Greeting(!Mill.SocksUsername.empty());
    }
    if (!built) {
        FinishSession(kSocksFailure);
        return;
    }
    SendSocksMessage(message);
}

bool CPipe::SendSocksMessage(const TJar& message) {
    std::size_t sent = 0;
    std::int32_t error = platform::SocketSend(Socket, message.data(), message.size(), sent);
    // A message sent in part cannot be finished later: the proxy would take the
    // rest of it, arriving with the next message, for something else.
    if (error != 0 || sent != message.size()) {
        FinishSession(kSocksFailure);
        return false;
    }
    return true;
}

void CPipe::RecvSocksReply(const TJar& bytes) {
    switch (State) {
        case kPipeSocks4Request:
            RecvSocks4Reply(bytes);
            break;
        case kPipeSocks5Greeting:
            RecvSocks5Method(bytes);
            break;
        case kPipeSocks5Login:
            RecvSocks5LoginStatus(bytes);
            break;
        case kPipeSocks5Connect:
            RecvSocks5ConnectReply(bytes);
            break;
        default:
            break;
    }
}

void CPipe::RecvSocks4Reply(const TJar& bytes) {
    if (!Socks4Granted(bytes)) {
        FinishSession(kSocksFailure);
        return;
    }
    OutwardConnectionReady();
}

void CPipe::RecvSocks5Method(const TJar& bytes) {
    switch (Socks5ChosenMethod(bytes)) {
        case kSocks5MethodNone:
            SendSocks5ConnectRequest();
            break;
        // The proxy may ask for credentials although none were offered; empty
        // ones are sent then.
        case kSocks5MethodLogin:
            SendSocks5Credentials();
            break;
        default:
            FinishSession(kSocksFailure);
            break;
    }
}

void CPipe::SendSocks5Credentials() {
    State = kPipeSocks5Login;
    TJar message;
    std::string password = platform::WideToCodePage(Mill.SocksPassword);
    const bool built = BuildSocks5Credentials(platform::WideToCodePage(Mill.SocksUsername), password, message);
    WipeString(password);
    if (!built) {
        FinishSession(kSocksFailure);
        return;
    }
    SendSocksMessage(message);
    // The proxy protocol sends the password as it is; the copy in the
    // message goes once it is sent.
    SecureWipe(message.data(), message.size());
}

void CPipe::RecvSocks5LoginStatus(const TJar& bytes) {
    if (!Socks5LoginAccepted(bytes)) {
        FinishSession(kSocksFailure);
        return;
    }
    SendSocks5ConnectRequest();
}

void CPipe::SendSocks5ConnectRequest() {
    State = kPipeSocks5Connect;
    // The destination always goes as a name, also a dotted one: the proxy resolves it.
    TJar message;
    if (!BuildSocks5ConnectRequest(ConnectHost, WirePort(ConnectPort), message)) {
        FinishSession(kSocksFailure);
        return;
    }
    SendSocksMessage(message);
}

void CPipe::RecvSocks5ConnectReply(const TJar& bytes) {
    if (!Socks5Connected(bytes)) {
        FinishSession(kSocksFailure);
        return;
    }
    OutwardConnectionReady();
}

}  // namespace corvex
