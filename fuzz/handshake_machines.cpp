// The handshake machines on arbitrary input. The first byte picks the side
// (bit 0) and the mode (the rest, modulo 3); then each record is one input:
//   a sack:        code byte (10 + n mod 16), length byte, that many field bytes
//   the RSA result: when the machine waits for RSA work, length byte and bytes
//   the host's answer: when the accepter asks, accept bit and a password length
// Checks that nothing crashes, that a refusal always names a code and a reason,
// that a machine that refused or granted refuses whatever comes next, and
// that a machine expects nothing while it waits for work or an answer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "crypto/base64.h"
#include "crypto/keypair.h"
#include "engine/accepter_handshake.h"
#include "engine/opener_handshake.h"

using namespace corvex;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint8_t Byte() { return Empty() ? 0 : data_[at_++]; }
    std::string Bytes(std::size_t count) {
        count = std::min(count, size_ - std::min(at_, size_));
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return bytes;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

bool ExpectsAnything(const CHandshakeMachine& machine) {
    for (std::int32_t code = kSackNeedSecurity; code <= kSackHavePassword; ++code)
        if (machine.Expects(code)) return true;
    return false;
}

// Checks one output against the machine's state before and after it.
void CheckOutput(const THandshakeOutput& out, const CHandshakeMachine& machine, THandshakeStatus before) {
    Check(out.status == machine.Status());
    // A machine that has ended refuses whatever comes next, and gives nothing else.
    if (before != THandshakeStatus::kGoingOn) {
        Check(out.status == THandshakeStatus::kRefused);
        Check(out.sacks.empty() && !out.rsa && !out.question && !out.cipher);
    }
    if (out.status == THandshakeStatus::kRefused) {
        Check(out.refusal_code == 4 || out.refusal_code == 8 || out.refusal_code == 22 || out.refusal_code == 23);
        Check(out.reason != THandshakeRefusal::kNone);
        Check(out.sacks.empty() && !out.rsa && !out.question);
    }
    if (out.status != THandshakeStatus::kGoingOn) Check(!machine.HoldsSecrets() && !ExpectsAnything(machine));
    if (out.rsa || out.question) Check(!ExpectsAnything(machine));
    for (const THandshakeSack& sack : out.sacks) Check(IsHandshakeCode(sack.code));
}

std::string& OwnPrivateKey() {
    static std::string key;
    return key;
}

THandshakeContext ContextFor(std::int32_t mode) {
    // A real pair, so that mode 2 gets past its own key check; the RSA
    // results come from the input all the same.
    static const std::string public_key = [] {
        std::string pub, priv;
        MakeKeyPair(pub, priv);
        OwnPrivateKey() = Base64Decode(priv);
        return Base64Decode(pub);
    }();
    static const std::string secret = "shared secret";
    THandshakeContext context;
    context.mode = mode;
    context.public_key = public_key;
    context.private_key = OwnPrivateKey();
    context.secret = secret;
    context.local_days = 46000.25;
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t first = input.Byte();
    const THandshakeContext context = ContextFor((first >> 1) % 3);
    std::unique_ptr<CHandshakeMachine> machine;
    THandshakeOutput out;
    if (first & 1) {
        machine = std::make_unique<CAccepterHandshake>(TAccepterSession{5, "10.0.0.1", 4000});
    } else {
        auto opener = std::make_unique<COpenerHandshake>(
            TOpenerSession{6, "chat", "10.0.0.2", 5000, u"ann", TSecretText16(u"pw")});
        out = opener->Start(context);
        machine = std::move(opener);
        CheckOutput(out, *machine, THandshakeStatus::kGoingOn);
    }
    while (!input.Empty()) {
        const THandshakeStatus before = machine->Status();
        if (out.rsa) {
            out = machine->RsaDone(TSecretBytes(input.Bytes(input.Byte())), context);
        } else if (out.question) {
            const bool accept = (input.Byte() & 1) != 0;
            const std::string password = input.Bytes(input.Byte() % 8);
            out = machine->AnswerSession(accept, TSecretText16(std::u16string(password.begin(), password.end())),
                                         context);
        } else {
            const std::int32_t code = kSackNeedSecurity + input.Byte() % 16;
            const std::string bytes = input.Bytes(input.Byte());
            TJar fields(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            out = machine->Take(code, fields, context);
        }
        CheckOutput(out, *machine, before);
    }
    return 0;
}
