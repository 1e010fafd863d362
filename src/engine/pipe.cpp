// A pipe's socket steps. Each step that can fail records the first failure in
// the pipe's Error and does nothing once one is recorded, unless it says so.
#include "engine/pipe.h"

#include "engine/address.h"
#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

CPipe::CPipe(CMill& mill, std::uint32_t handle, std::uint64_t sequence)
    : Handle(handle), Mill(mill), Sequence(sequence) {}

CPipe::~CPipe() { CloseSocket(); }

void CPipe::SetError(std::int32_t code) {
    Error = code != 0 ? code : kUnknownError;
    Mill.SetError(Error);
}

void CPipe::CreateSocket() {
    // Always the first step of its sequence: runs whatever was recorded before.
    std::int32_t error = platform::SocketCreate(Socket);
    if (error != 0) SetError(error);
}

void CPipe::PrepareSocket() {
    if (Error != 0) return;
    std::int32_t error = platform::SocketSetNonBlocking(Socket);
    if (error == 0) error = platform::SocketSetNoDelay(Socket);
    if (error != 0) SetError(error);
}

void CPipe::BindSocket(const std::string& address, std::int32_t port) {
    if (Error != 0) return;
    std::uint32_t bound = 0;
    if (!address.empty() && !IsDottedQuad(address, &bound)) {
        SetError(platform::kSocketAddressNotAvailable);
        return;
    }
    std::int32_t error = platform::SocketBind(Socket, bound, static_cast<std::uint16_t>(port));
    if (error != 0) SetError(error);
}

void CPipe::Listen() {
    if (Error != 0) return;
    // Accept runs only after the poll reported a waiting connection, but that
    // connection may be gone by then: a non-blocking listener never waits.
    std::int32_t error = platform::SocketSetNonBlocking(Socket);
    if (error == 0) error = platform::SocketListen(Socket, kListenBacklog);
    if (error != 0) {
        SetError(error);
        return;
    }
    State = kPipeListening;
    ReadAddresses();
}

void CPipe::ReadAddresses() {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    RemoteAddress.clear();
    RemotePort = 0;
    if (State >= kPipeHandshake && Socket != platform::kNoSocket &&
        platform::SocketPeerAddress(Socket, address, port) == 0) {
        RemoteAddress = DottedAddress(address);
        RemotePort = port;
        // A peer on this machine is reported by the machine's own address.
        if (RemoteAddress == Mill.LoopbackAddress())
            RemoteAddress = Mill.LocalAddresses().empty() ? std::string() : Mill.LocalAddresses().front();
    }
    LocalAddress.clear();
    LocalPort = 0;
    if (Socket != platform::kNoSocket && platform::SocketLocalAddress(Socket, address, port) == 0) {
        LocalAddress = DottedAddress(address);
        LocalPort = port;
    }
}

void CPipe::ShutdownSocket() {
    if (Socket != platform::kNoSocket) platform::SocketShutdownBoth(Socket);
}

void CPipe::CloseSocket() {
    if (Socket == platform::kNoSocket) return;
    Mill.ForgetSocket(Socket);
    Interest = 0;
    platform::SocketClose(Socket);
    Socket = platform::kNoSocket;
}

}  // namespace corvex
