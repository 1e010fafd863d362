// The SOCKS exchange of an outbound pipe: once the TCP link to the proxy is
// up, the pipe's SOCKS client asks the proxy for a tunnel to
// ConnectHost:ConnectPort (states 3 to 6, one per reply awaited) and the
// session handshake then starts through it (state 7).
//
// Every refusal, short send or reply other than the accepted ones ends the
// pipe with "Cannot connect to SOCKS server", its rule named in the trace.
// The exchange keeps its failure to itself: it never touches the engine's
// LastError, so another pipe's or the host's last error is not overwritten
// from inside a pass.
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

// The pipe state that waits for the client's next reply.
std::uint8_t PipeStateOf(TSocksStage stage) {
    switch (stage) {
        case TSocksStage::kSocks4Request: return kPipeSocks4Request;
        case TSocksStage::kSocks5Greeting: return kPipeSocks5Greeting;
        case TSocksStage::kSocks5Login: return kPipeSocks5Login;
        default: return kPipeSocks5Connect;
    }
}

}  // namespace

void CPipe::SocksConnected() {
    // The handshake clock starts again for the exchange with the proxy.
    StateTick = platform::TickCount();
    Socks = std::make_unique<CSocksClient>();
    TJar message;
    if (Mill.Settings.SocksVersion == kSocks4Version) {
        State = kPipeSocks4Request;
        // A SOCKS 4 request carries an IPv4 address, so the name is resolved here.
        std::uint32_t address = 0;
        if (ResolveHost(ConnectHost, address) != 0) {
            FinishSession(kSocksFailure);
            return;
        }
        message = Socks->StartSocks4(address, WirePort(ConnectPort));
    } else {
        State = kPipeSocks5Greeting;
        const std::string username = platform::WideToCodePage(Mill.Settings.SocksUsername);
        std::string password = platform::WideToCodePage(Mill.Settings.SocksPassword);
        message = Socks->StartSocks5(ConnectHost, WirePort(ConnectPort), username, password);
        WipeString(password);
    }
    SendSocksMessage(message);
}

bool CPipe::SendSocksMessage(TJar& message) {
    std::size_t sent = 0;
    std::int32_t error = platform::SocketSend(Socket, message.data(), message.size(), sent);
    // The proxy protocol sends a password as it is; the copy in the message
    // goes once it is sent.
    SecureWipe(message.data(), message.size());
    // A message sent in part cannot be finished later: the proxy would take the
    // rest of it, arriving with the next message, for something else.
    if (error != 0 || sent != message.size()) {
        FinishSession(kSocksFailure);
        return false;
    }
    return true;
}

void CPipe::RecvSocksReply(const TJar& bytes) {
    if (!Socks) return;
    TJar message;
    switch (Socks->Take(bytes, message)) {
        case TSocksStage::kTunnelReady: OutwardConnectionReady(); return;
        case TSocksStage::kFailed:
            Mill.Trace("Pipe " + std::to_string(Handle) + " SOCKS exchange failed (" +
                       std::string(DropReasonText(Socks->Failure())) + ")");
            FinishSession(kSocksFailure);
            return;
        case TSocksStage::kIdle: return;
        default:
            // A reply not yet judged leaves the stage as it is, with nothing to send.
            State = PipeStateOf(Socks->Stage());
            if (!message.empty()) SendSocksMessage(message);
            return;
    }
}

}  // namespace corvex
