// Opening an outbound session: the pipe is created, its connect started, and
// each pass then watches the connect complete or fail (state 2).
#include "engine/address.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace corvex {

std::uint32_t CMill::OpenSession(const std::u16string& host, std::int32_t port, const std::u16string& protocol,
                                 const std::u16string& username, const std::u16string& password) {
    LastErrorCode = 0;
    CPipe& pipe = AddPipe();
    pipe.Protocol = platform::WideToCodePage(protocol);
    pipe.Username = username;
    pipe.Password = password;
    pipe.RemoteAddress = platform::WideToCodePage(host);
    pipe.RemotePort = port;

    pipe.CreateSocket();
    pipe.PrepareSocket();
    pipe.StartFlow();
    pipe.BindSocket(platform::WideToCodePage(Settings.ClientAddress), 0);
    pipe.Connect(pipe.RemoteAddress, port);

    if (pipe.Error != 0) {
        std::int32_t error = pipe.Error;
        Trace("OpenSession " + pipe.RemoteAddress + ":" + std::to_string(port) + " failed: " +
              std::to_string(error));
        // The pipe never left state 0, so no callback is raised; the purge frees it.
        pipe.FinishSession(error);
        LastErrorCode = error;
        return 0;
    }
    Trace("OpenSession " + pipe.RemoteAddress + ":" + std::to_string(port) + " pipe " +
          std::to_string(pipe.Handle));
    return pipe.Handle;
}

void CPipe::Connect(const std::string& host, std::int32_t port) {
    if (Error != 0) return;
    ConnectHost = host;
    ConnectPort = port;
    std::uint32_t address = 0;
    if (!Mill.Settings.SocksServer.empty()) {
        // Through a proxy every failure to reach it is "cannot connect to SOCKS server".
        if (ResolveHost(platform::WideToCodePage(Mill.Settings.SocksServer), address) != 0) {
            SetError(kSocksFailure);
            return;
        }
        const auto proxy_port = static_cast<std::uint16_t>(Mill.Settings.SocksPort);
        std::int32_t error = platform::SocketConnect(Socket, address, proxy_port);
        if (error != 0 && error != platform::kSocketWouldBlock) SetError(kSocksFailure);
    } else {
        std::int32_t error = ResolveHost(host, address);
        if (error != 0) {
            SetError(error);
            return;
        }
        // A port outside 0 to 65535 is cut to its low 16 bits.
        error = platform::SocketConnect(Socket, address, static_cast<std::uint16_t>(port));
        if (error != 0 && error != platform::kSocketWouldBlock) SetError(error);
    }
    if (Error == 0) {
        StateTick = platform::TickCount();
        State = kPipeConnecting;
    }
}

void CPipe::DetectSessionCreated() {
    if (!SocketWritable()) return;
    // Through a proxy the link is up only to the proxy: the SOCKS exchange
    // (socks.cpp) runs first and starts the handshake when the tunnel stands.
    if (!Mill.Settings.SocksServer.empty()) {
        SocksConnected();
        return;
    }
    OutwardConnectionReady();
}

void CPipe::DetectSessionRejected() {
    // Whatever the socket layer's reason, a connect that fails is "refused".
    if (SocketFailed()) FinishSession(kConnectionRefused);
}

void CPipe::OutwardConnectionReady() {
    State = kPipeHandshake;
    StateTick = platform::TickCount();
    ReadAddresses();
    StartHandshake();
}

}  // namespace corvex
