// Guard around one RSA computation of a handshake step.
//
// While it lives, the engine counts one handshake RSA step on the stack (see
// CMill::HandshakeRsaSteps). Done() ends the count and looks the pipe up again
// by handle: the computation processed messages, so the pipe may have been
// finished or may have moved on meanwhile. It gives the pipe only when it is
// still in the handshake at the same step; otherwise the step must stop.
#pragma once
#include <cstdint>

namespace corvex {

class CMill;
class CPipe;

class THandshakeRsaStep {
public:
    explicit THandshakeRsaStep(CPipe& pipe);
    ~THandshakeRsaStep();
    THandshakeRsaStep(const THandshakeRsaStep&) = delete;
    THandshakeRsaStep& operator=(const THandshakeRsaStep&) = delete;

    CPipe* Done();

private:
    CMill& mill_;
    std::uint32_t handle_;
    std::uint32_t turn_;
    bool done_ = false;
};

}  // namespace corvex
