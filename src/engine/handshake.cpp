// The pipe's side of the session handshake: it moves sacks between the
// handshake machine of its side and its queue, does the RSA work the machine
// hands out, asks the host, and acts on the result. The protocol itself lives
// in opener_handshake.cpp and accepter_handshake.cpp.
//
// RSA work and the host's handlers process the thread's messages, so passes
// and deliveries run nested inside them: afterwards the pipe is looked up
// again by handle, and the handshake goes on only when the pipe is still in
// the handshake at the same step.
#include "crypto/rsa.h"
#include "engine/accepter_handshake.h"
#include "engine/handshake_rsa.h"
#include "engine/mill.h"
#include "engine/opener_handshake.h"
#include "engine/raise_event.h"
#include "foundation/errors.h"
#include "platform/text.h"

namespace corvex {

namespace {

THandshakeContext ContextOf(const CMill& mill) {
    THandshakeContext context;
    context.mode = mill.Settings.SecurityMode;
    context.public_key = mill.Settings.PublicKey;
    context.private_key = mill.Settings.PrivateKey;
    context.secret = mill.Settings.SecretKey;
    context.secret_exact = mill.SecretKeyExact();
    context.fingerprints = mill.Settings.Fingerprints;
    context.local_days = platform::LocalDateTimeDays();
    return context;
}

TSecretBytes DoRsaWork(const TRsaWork& work) {
    if (work.decrypt) return DecryptWithPrivateKey(work.input, work.public_key, work.private_key);
    const std::string cipher = EncryptWithPublicKey(work.input, work.public_key);
    return TSecretBytes(cipher);
}

}  // namespace

std::uint32_t CPipe::HandshakeTurn() const { return Handshake ? Handshake->Turn() : 0; }

std::string_view CPipe::PeerKey() const { return Handshake ? std::string_view(Handshake->PeerKey()) : GrantedPeerKey; }

bool CPipe::HoldsHandshakeSecrets() const { return Handshake && Handshake->HoldsSecrets(); }

void CPipe::StartHandshake() {
    TOpenerSession session{Handle, Protocol, RemoteAddress, RemotePort, Username, std::move(Password)};
    auto opener = std::make_unique<COpenerHandshake>(std::move(session));
    COpenerHandshake& machine = *opener;
    Handshake = std::move(opener);
    FollowHandshake(machine.Start(ContextOf(Mill)));
}

void CPipe::ShipHandshakeSack(TSack& sack) {
    // Without a request handler a session request is ignored: no host is
    // there to decide, and the opener times out.
    if (sack.Code == kSackNeedSession && State == kPipeHandshake && !Mill.Events.OnSessionRequest) return;
    // An accepted pipe waits for the opener's first sack.
    if (Inbound && !Handshake && State == kPipeHandshake)
        Handshake = std::make_unique<CAccepterHandshake>(TAccepterSession{Handle, RemoteAddress, RemotePort});
    if (State != kPipeHandshake || !Handshake || !Handshake->Expects(sack.Code)) {
        Mill.Trace("Pipe " + std::to_string(Handle) + ": handshake sack " + std::to_string(sack.Code) +
                   " out of order");
        Refuse(kInvalidData);
        return;
    }
    FollowHandshake(Handshake->Take(sack.Code, sack.Data, ContextOf(Mill)));
}

void CPipe::FollowHandshake(THandshakeOutput step) {
    CPipe* pipe = this;
    while (pipe != nullptr) {
        pipe->ApplyHandshakeOutput(step);
        if (step.rsa) pipe = pipe->RunHandshakeRsa(*step.rsa, step);
        else if (step.question) pipe = pipe->AskHostForSession(*step.question, step);
        else return;
    }
}

void CPipe::ApplyHandshakeOutput(THandshakeOutput& step) {
    if (step.cipher) Cipher = std::move(step.cipher);
    if (step.remote_handle) RemoteHandle = *step.remote_handle;
    // Queued before the state changes and before the host hears of it, so
    // every packet the host sends from its handler goes out behind them.
    for (THandshakeSack& sack : step.sacks) PostSack(sack.code, std::move(sack.fields));
    if (step.status == THandshakeStatus::kRefused) {
        Mill.Trace("Pipe " + std::to_string(Handle) + " refused the handshake (" +
                   std::string(HandshakeRefusalText(step.reason)) + ")");
        Refuse(step.refusal_code);
    } else if (step.status == THandshakeStatus::kGranted) {
        State = kPipeEstablished;
        // The machine's work is done; of all it held, a standing session
        // needs only the peer's key (its fingerprint stays readable).
        GrantedPeerKey = Handshake->PeerKey();
        Handshake.reset();
        if (Inbound) RaiseEvent(Mill, "OnSessionInvoked", Mill.Events.OnSessionInvoked, Handle);
        else RaiseEvent(Mill, "OnSessionOpen", Mill.Events.OnSessionOpen, Handle);
    }
}

CPipe* CPipe::RunHandshakeRsa(const TRsaWork& work, THandshakeOutput& step) {
    THandshakeRsaStep guard(*this);
    TSecretBytes result = DoRsaWork(work);
    CPipe* pipe = guard.Done();
    if (pipe == nullptr) return nullptr;
    step = pipe->Handshake->RsaDone(std::move(result), ContextOf(pipe->Mill));
    return pipe;
}

CPipe* CPipe::AskHostForSession(const TSessionQuestion& question, THandshakeOutput& step) {
    Protocol = question.protocol;
    Username = question.username;
    std::u16string password;
    bool accept = false;
    CMill& mill = Mill;
    const std::uint32_t handle = Handle;
    const std::uint32_t turn = HandshakeTurn();
    // A handler that failed has not accepted, whatever it set before.
    if (!RaiseEvent(mill, "OnSessionRequest", mill.Events.OnSessionRequest, handle, platform::CodePageToWide(Protocol),
                    Username, password, accept))
        accept = false;
    // The password goes into a secret at once, whatever happens next.
    TSecretText16 named(password);
    WipeString(password);
    // The host may have closed the pipe, or run passes and deliveries.
    CPipe* pipe = mill.GetPipe(handle);
    if (pipe == nullptr || pipe->State != kPipeHandshake || pipe->HandshakeTurn() != turn) return nullptr;
    mill.PipeChanged(*pipe);
    step = pipe->Handshake->AnswerSession(accept, std::move(named), ContextOf(mill));
    return pipe;
}

void CPipe::Refuse(std::int32_t code) {
    if (State >= kPipeFinishing) return;
    TJar fields;
    JarPutInteger(fields, code);
    PostSack(kSackFinish, std::move(fields));
    FinishSession(code);
}

}  // namespace corvex
