#include "cli/session_runner.h"

#include <vector>

#include "cli/exit_status.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/message_queue.h"
#include "platform/text.h"

namespace corvex::cli {
namespace {

using platform::WideToUtf8;

// While closing, wait this long at most for the engine to finish its
// connections, so the peer learns how the session ended.
constexpr std::uint32_t kClosingGraceMs = 3000;
constexpr int kTickMs = 50;

}  // namespace

SessionRunner::SessionRunner(const Options& options)
    : options_(options), events_(options.json, platform::IsTerminal(platform::StandardStream::Output)) {
    BindEvents();
}

SessionRunner::~SessionRunner() = default;

int SessionRunner::Run() {
    int status = kExitOk;
    if (!Configure(status)) return status;
    startTick_ = platform::TickCount();
    ticker_ = std::make_unique<Ticker>(kTickMs, [this] { OnTick(); });
    if (!options_.noInput) {
        input_ = std::make_unique<InputReader>([this] { OnInput(); });
        input_->Start();
    } else {
        inputEnded_ = true;
    }
    if (!Start(status)) return status;
    platform::Run();
    input_.reset();
    ticker_.reset();
    const int ended = exitStatus_.value_or(kExitOk);
    return ended == kExitOk && transferFailed_ ? kExitIncomplete : ended;
}

void SessionRunner::BindEvents() {
    library_.OnSessionRequest = [this](CSockLib&, TSessionHandle h, const std::u16string& protocol,
                                       const std::u16string& user, std::u16string& password, bool& accept) {
        OnRequest(h, protocol, user, password, accept);
    };
    library_.OnSessionInvoked = [this](CSockLib&, TSessionHandle h) { OnGranted(h, true); };
    library_.OnSessionOpen = [this](CSockLib&, TSessionHandle h) { OnGranted(h, false); };
    library_.OnSessionRejected = [this](CSockLib&, TSessionHandle h, std::int32_t code) {
        OnEnded(h, code, Ending::Rejected);
    };
    library_.OnInvocationRejected = [this](CSockLib&, TSessionHandle h, std::int32_t code) {
        OnEnded(h, code, Ending::InvocationRejected);
    };
    library_.OnSessionClosed = [this](CSockLib&, TSessionHandle h, std::int32_t code) {
        OnEnded(h, code, Ending::Closed);
    };
    library_.OnPacketReceived = [this](CSockLib&, TSessionHandle h, std::int32_t code) { OnPacket(h, code); };
    library_.OnPacketSent = [this](CSockLib&, TSessionHandle h, std::int32_t code) { OnSent(h, code); };
}

std::string SessionRunner::AddressOf(TSessionHandle session) {
    return WideToUtf8(library_.GetRemoteAddress(session));
}

void SessionRunner::OnRequest(TSessionHandle session, const std::u16string& protocol, const std::u16string& user,
                              std::u16string& password, bool& accept) {
    // As the window program: the protocol text must match exactly; a named
    // user must then prove the password of the users file (an unknown user
    // gets an empty one, which no proof matches).
    const bool first = !requestSeen_;
    requestSeen_ = true;
    accept = protocol == protocol_ && !exitStatus_ && (first || !options_.once);
    if (accept && !user.empty()) password.assign(users_.PasswordOf(user).view());  // the engine wipes it
    events_.Request(session, WideToUtf8(protocol), WideToUtf8(user), AddressOf(session), accept);
    // The refusal still has to reach the peer: Finish waits for the engine.
    if (!accept && first && options_.once) Finish(SessionExitStatus(kAccessDenied));
}

void SessionRunner::OnGranted(TSessionHandle session, bool server) {
    if (session == opening_) opening_ = 0;
    servedAny_ = true;
    open_[session] = std::make_unique<SessionTransfers>(library_, session, events_, options_.downloads,
                                                        options_.compressPieces);
    PeerInfo peer;
    peer.session = session;
    peer.user = WideToUtf8(library_.GetUsername(session));
    peer.address = AddressOf(session);
    peer.port = library_.GetRemotePort(session);
    peer.server = server;
    events_.Open(peer);
    if (exitStatus_) {
        library_.CloseSession(session);
        return;
    }
    std::deque<std::string> lines;
    lines.swap(waitingLines_);
    for (const auto& line : lines) HandleLine(line);
    MaybeFinish();
}

void SessionRunner::OnEnded(TSessionHandle session, std::int32_t code, Ending ending) {
    if (ending == Ending::Closed) events_.Closed(session, code);
    else events_.Rejected(session, code, ending == Ending::InvocationRejected);
    if (auto found = open_.find(session); found != open_.end()) {
        found->second->OnSessionEnded();
        if (found->second->HadFailure()) transferFailed_ = true;
        open_.erase(found);
    }
    if (session == opening_) opening_ = 0;
    if (exitStatus_) return;
    if (options_.command == Command::Connect || options_.once) Finish(SessionExitStatus(code));
    else MaybeFinish();
}

void SessionRunner::OnPacket(TSessionHandle session, std::int32_t code) {
    const auto found = open_.find(session);
    if (found == open_.end()) return;
    SessionTransfers& transfers = *found->second;
    switch (code) {
        case kChatPacket: events_.Chat(session, AddressOf(session), WideToUtf8(library_.TextFromBuffer(session)), false); break;
        case kAlertPacket: events_.Alert(session, AddressOf(session), WideToUtf8(library_.TextFromBuffer(session)), false); break;
        case kFileOfferPacket: transfers.OnOffer(); break;
        case kFileAcceptedPacket: transfers.OnAccepted(); break;
        case kFileDataPacket: transfers.OnData(); break;
        case kUploadAbortedPacket: transfers.OnUploadAborted(); break;
        default: break;  // other codes belong to other programs
    }
    MaybeFinish();
}

void SessionRunner::OnSent(TSessionHandle session, std::int32_t code) {
    const auto found = open_.find(session);
    if (found == open_.end() || code != kFileDataPacket) return;
    found->second->OnDataAcknowledged();
    MaybeFinish();
}

void SessionRunner::MaybeFinish() {
    if (exitStatus_ || !inputEnded_ || options_.hold || !waitingLines_.empty()) return;
    if (opening_ != 0) return;  // the lines may still have somewhere to go
    if (options_.command == Command::Listen && !servedAny_) return;
    for (const auto& [session, transfers] : open_)
        if (transfers->UploadBusy()) return;
    Finish(kExitOk);
}

void SessionRunner::Finish(int status) {
    if (exitStatus_) return;
    exitStatus_ = status;
    finishTick_ = platform::TickCount();
    library_.StopListening();
    std::vector<TSessionHandle> sessions;
    for (const auto& [session, transfers] : open_) sessions.push_back(session);
    if (opening_ != 0) sessions.push_back(opening_);
    // Closing raises the closing events at once; they see exitStatus_ set.
    for (const TSessionHandle session : sessions) library_.CloseSession(session);
}

void SessionRunner::OnTick() {
    const std::uint32_t now = platform::TickCount();
    if (!exitStatus_ && options_.timeoutSeconds > 0 &&
        now - startTick_ >= static_cast<std::uint32_t>(options_.timeoutSeconds) * 1000u) {
        events_.Error("gave up after " + std::to_string(options_.timeoutSeconds) + " seconds (--timeout)");
        Finish(kExitTimeout);
    }
    if (exitStatus_ && (library_.Engine().Pipes.empty() || now - finishTick_ >= kClosingGraceMs))
        platform::QuitRun();
}

}  // namespace corvex::cli
