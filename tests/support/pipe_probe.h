// TPipeProbe: the one way tests reach a pipe's private state. It exposes what
// engine tests arrange (a pipe put into a state, a clock started, okays
// awaited) and what they inspect (queues, framing, flow control, the peer's
// handle); hosts and the facade use CPipe's public queries instead.
//
// Ownership: returns references into the pipe; they live as long as it does.
// Thread: the engine's thread, like the pipe itself.
// Failure: none; a test that moves a pipe behind the engine's back announces
// it with CMill::PipeChanged when the next pass must see the change.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/pipe.h"

namespace corvex {

struct TPipeProbe {
    static std::uint8_t& State(CPipe& pipe) { return pipe.State; }
    static std::uint32_t& StateTick(CPipe& pipe) { return pipe.StateTick; }
    static bool& Inbound(CPipe& pipe) { return pipe.Inbound; }
    static CFlowControl& Flow(CPipe& pipe) { return pipe.Flow; }
    static const CFlowControl& Flow(const CPipe& pipe) { return pipe.Flow; }
    static CCartWriter& CartWriter(CPipe& pipe) { return pipe.CartWriter; }
    static const CCartWriter& CartWriter(const CPipe& pipe) { return pipe.CartWriter; }
    static CCartReader& CartReader(CPipe& pipe) { return pipe.CartReader; }
    static const CCartReader& CartReader(const CPipe& pipe) { return pipe.CartReader; }
    static const CSackAssembler& SackAssembler(const CPipe& pipe) { return pipe.SackAssembler; }
    static TJar& OutBytes(CPipe& pipe) { return pipe.OutBytes; }
    static const TJar& OutBytes(const CPipe& pipe) { return pipe.OutBytes; }
    static TJar& BuildBuffer(CPipe& pipe) { return pipe.BuildBuffer; }
    static const TJar& BuildBuffer(const CPipe& pipe) { return pipe.BuildBuffer; }
    static bool MoreToFrame(const CPipe& pipe) { return pipe.MoreToFrame; }
    static platform::SocketHandle Socket(const CPipe& pipe) { return pipe.Socket; }
    static std::uint32_t RemoteHandle(const CPipe& pipe) { return pipe.RemoteHandle; }
    static const CAES* Cipher(const CPipe& pipe) { return pipe.Cipher.get(); }
    // As if the handshake had made this cipher.
    static void GiveCipher(CPipe& pipe, std::unique_ptr<CAES> cipher) { pipe.Cipher = std::move(cipher); }
    static const TSecretText16& Password(const CPipe& pipe) { return pipe.Password; }
    static const CHandshakeMachine* Handshake(const CPipe& pipe) { return pipe.Handshake.get(); }
    // As a grant leaves a pipe: no handshake machine is kept.
    static void DropHandshake(CPipe& pipe) { pipe.Handshake.reset(); }
    static const std::string& RemoteAddress(const CPipe& pipe) { return pipe.RemoteAddress; }
    static const std::string& LocalAddress(const CPipe& pipe) { return pipe.LocalAddress; }
    static const std::string& Protocol(const CPipe& pipe) { return pipe.Protocol; }
};

}  // namespace corvex
