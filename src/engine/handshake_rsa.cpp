// One handshake RSA step at a time. RSA steps process the thread's messages
// while they compute, so deliveries run nested inside them; a delivery that
// started another RSA step there would nest without bound (one level per
// pipe in the handshake), so it waits until the running step returns.
#include "engine/handshake_rsa.h"

#include "engine/mill.h"

namespace corvex {

namespace {

// The sacks whose handling encrypts or decrypts a key half.
bool StartsRsaStep(std::int32_t code) {
    return code == kSackHaveKey || code == kSackNeedSecretHead || code == kSackNeedSecretTail ||
           code == kSackHaveSecretTail;
}

}  // namespace

bool CMill::DeliveryMustWait(const TSack& sack) const {
    return HandshakeRsaSteps > 0 && StartsRsaStep(sack.Code);
}

void CMill::EndHandshakeRsa() {
    --HandshakeRsaSteps;
    ResumeDeliveries();
}

void CMill::ResumeDeliveries() {
    if (HandshakeRsaSteps == 0 && !Deliveries.empty() && !DeliveryPosted) PostDeliveryWakeup();
}

THandshakeRsaStep::THandshakeRsaStep(CPipe& pipe)
    : mill_(pipe.GetMill()), handle_(pipe.GetHandle()), turn_(pipe.HandshakeTurn()) {
    mill_.BeginHandshakeRsa();
}

THandshakeRsaStep::~THandshakeRsaStep() {
    if (!done_) Done();
}

CPipe* THandshakeRsaStep::Done() {
    if (!done_) {
        done_ = true;
        mill_.EndHandshakeRsa();
    }
    CPipe* pipe = mill_.GetPipe(handle_);
    if (pipe == nullptr || pipe->GetState() != kPipeHandshake || pipe->HandshakeTurn() != turn_) return nullptr;
    mill_.PipeChanged(*pipe);
    return pipe;
}

}  // namespace corvex
