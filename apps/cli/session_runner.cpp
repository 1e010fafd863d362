#include "cli/session_runner.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "cli/exit_status.h"
#include "library/codes.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/message_queue.h"
#include "platform/text.h"

namespace corvex::cli {
namespace {

using platform::WideToUtf8;

// While closing, wait this long at most for the engine to finish its
// connections, so the peer learns how the session ended.
constexpr std::uint32_t kClosingGraceMs = 3000;
constexpr int kTickMs = 50;
constexpr std::uint32_t kInterruptMessage = 0x4349;  // "CI": Ctrl-C or TERM, with the exit status

// The platform's interrupt thread outlives any one runner: it posts to the
// window of the runner that is running, if any.
std::mutex interruptLock;
platform::MessageWindow* interruptWindow = nullptr;

void DirectInterruptsTo(platform::MessageWindow* window) {
    std::lock_guard hold(interruptLock);
    interruptWindow = window;
}

}  // namespace

void SessionRunner::CatchInterrupts() {
    static std::once_flag started;
    std::call_once(started, [] {
        platform::CatchInterrupts([](int status) {
            std::lock_guard hold(interruptLock);
            // Outside a runner's loop (a password prompt, the last steps of
            // the exit) there is nothing to close: stop as the default would.
            if (interruptWindow == nullptr || !interruptWindow->Post(kInterruptMessage, static_cast<std::uintptr_t>(status)))
                std::_Exit(status);
        });
    });
}

namespace {

}  // namespace

SessionRunner::SessionRunner(const Options& options)
    : options_(options), events_(options.json, platform::IsTerminal(platform::StandardStream::Output)) {
    BindEvents();
}

SessionRunner::~SessionRunner() { DirectInterruptsTo(nullptr); }

int SessionRunner::Run() {
    int status = kExitOk;
    if (!Configure(status)) return status;
    interrupts_ = std::make_unique<platform::MessageWindow>([this](std::uint32_t message, std::uintptr_t status, std::intptr_t) {
        if (message == kInterruptMessage) OnInterrupt(static_cast<int>(status));
    });
    DirectInterruptsTo(interrupts_.get());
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
    if (ended == kExitOk && idleExpired_) return kExitTimeout;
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
    // A listener used to say nothing when a handshake failed.
    library_.OnInboundRefused = [this](CSockLib&, const std::u16string& address, std::int32_t code,
                                       const std::string& fingerprint) {
        events_.Refused(WideToUtf8(address), code, fingerprint);
    };
}

std::string SessionRunner::AddressOf(TSessionHandle session) {
    return WideToUtf8(library_.GetRemoteAddress(session));
}

void SessionRunner::OnRequest(TSessionHandle session, const std::u16string& protocol, const std::u16string& user,
                              std::u16string& password, bool& accept) {
    // As the window program: the protocol text must match exactly; a named
    // user must then prove the password of the users file (an unknown user
    // gets an empty one, which no proof matches). A peer without a user name
    // proves nothing, so it is a guest only where guests are allowed.
    const bool first = !requestSeen_;
    requestSeen_ = true;
    const bool guestRefused = user.empty() && !options_.usersFile.empty() && !options_.allowGuests;
    accept = protocol == protocol_ && !guestRefused && !exitStatus_ && (first || !options_.once);
    if (accept && !user.empty()) password.assign(users_.PasswordOf(user).view());  // the engine wipes it
    events_.Request(session, WideToUtf8(protocol), WideToUtf8(user), AddressOf(session), accept);
    if (guestRefused) events_.Error("refused a peer that gave no user name (--allow-guests admits guests)");
    // The refusal still has to reach the peer: Finish waits for the engine.
    if (!accept && first && options_.once) Finish(SessionExitStatus(kAccessDenied));
}

void SessionRunner::OnGranted(TSessionHandle session, bool server) {
    if (session == opening_) opening_ = 0;
    servedAny_ = true;
    lastTraffic_[session] = platform::TickCount();
    const TransferSettings settings{options_.downloads, options_.compressPieces, options_.maxFileSize,
                                    options_.maxFiles};
    open_[session] = std::make_unique<SessionTransfers>(library_, session, events_, settings);
    outboxes_[session] = std::make_unique<Outbox>(library_, session,
                                                  [this, session](const TypedLine& line) { SendTyped(session, line); });
    PeerInfo peer;
    peer.session = session;
    peer.user = WideToUtf8(library_.GetUsername(session));
    peer.address = AddressOf(session);
    peer.port = library_.GetRemotePort(session);
    peer.server = server;
    peer.mode = options_.mode;
    peer.fingerprint = library_.PeerFingerprint(session);
    events_.Open(peer);
    if (exitStatus_) {
        CloseHere(session);
        return;
    }
    std::deque<std::string> lines;
    lines.swap(waitingLines_);
    for (const auto& line : lines) HandleLine(line);
    MaybeFinish();
}

void SessionRunner::OnEnded(TSessionHandle session, std::int32_t code, Ending ending) {
    if (ending == Ending::Closed) events_.Closed(session, code, session == closingHere_);
    else events_.Rejected(session, code, ending == Ending::InvocationRejected, library_.PeerFingerprint(session));
    if (auto found = open_.find(session); found != open_.end()) {
        found->second->OnSessionEnded();
        if (found->second->HadFailure()) transferFailed_ = true;
        open_.erase(found);
    }
    outboxes_.erase(session);
    lastTraffic_.erase(session);
    if (session == opening_) opening_ = 0;
    if (exitStatus_) return;
    if (options_.command == Command::Connect || options_.once) Finish(SessionExitStatus(code));
    else MaybeFinish();
}

void SessionRunner::OnPacket(TSessionHandle session, std::int32_t code) {
    const auto found = open_.find(session);
    if (found == open_.end()) return;
    lastTraffic_[session] = platform::TickCount();
    SessionTransfers& transfers = *found->second;
    switch (code) {
        case kChatPacket: events_.Chat(session, AddressOf(session), WideToUtf8(library_.TextFromBuffer(session)), false); break;
        case kAlertPacket: {
            const std::string text = WideToUtf8(library_.TextFromBuffer(session));
            events_.Alert(session, AddressOf(session), text, false);
            transfers.OnAlert(text);
            break;
        }
        case kFileOfferPacket: transfers.OnOffer(); break;
        case kFileAcceptedPacket: transfers.OnAccepted(); break;
        case kFileDataPacket: transfers.OnData(); break;
        case kUploadAbortedPacket: transfers.OnUploadAborted(); break;
        default: break;  // other codes belong to other programs
    }
    // Closing raises the closing event at once, which frees `transfers`.
    if (transfers.MustClose()) CloseHere(session);
    MaybeFinish();
}

void SessionRunner::OnSent(TSessionHandle session, std::int32_t code) {
    const auto found = open_.find(session);
    if (found == open_.end()) return;
    lastTraffic_[session] = platform::TickCount();
    if (code == kFileDataPacket) found->second->OnDataAcknowledged();
    if (const auto outbox = outboxes_.find(session); outbox != outboxes_.end()) outbox->second->Pump();
    MaybeFinish();
}

void SessionRunner::MaybeFinish() {
    if (exitStatus_ || !inputEnded_ || options_.hold || !waitingLines_.empty()) return;
    if (opening_ != 0) return;  // the lines may still have somewhere to go
    if (options_.command == Command::Listen && !servedAny_) return;
    for (const auto& [session, transfers] : open_)
        if (transfers->UploadBusy()) return;
    for (const auto& [session, outbox] : outboxes_)
        if (!outbox->Empty()) return;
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
    for (const TSessionHandle session : sessions) CloseHere(session);
}

void SessionRunner::CloseHere(TSessionHandle session) {
    closingHere_ = session;
    library_.CloseSession(session);
    closingHere_ = 0;
}

void SessionRunner::OnInterrupt(int status) {
    // A second request while closing does not wait for the peers any more.
    if (exitStatus_) return platform::QuitRun();
    events_.Error(status == 130 ? "interrupted: closing the sessions" : "terminated: closing the sessions");
    // Closing the sessions ends their downloads, which removes unfinished files.
    Finish(status);
}

void SessionRunner::CheckTimeouts(std::uint32_t now) {
    const auto connectMs = static_cast<std::uint32_t>(options_.connectTimeoutSeconds) * 1000u;
    if (connectMs > 0 && !servedAny_ && now - startTick_ >= connectMs) {
        events_.Error("no session after " + std::to_string(options_.connectTimeoutSeconds) +
                      " seconds (--connect-timeout)");
        return Finish(kExitTimeout);
    }
    const auto idleMs = static_cast<std::uint32_t>(options_.idleTimeoutSeconds) * 1000u;
    if (idleMs == 0) return;
    std::vector<TSessionHandle> quiet;
    for (const auto& [session, last] : lastTraffic_)
        if (now - last >= idleMs) quiet.push_back(session);
    for (const TSessionHandle session : quiet) {
        events_.Error("closing a session without traffic for " + std::to_string(options_.idleTimeoutSeconds) +
                      " seconds (--idle-timeout)");
        idleExpired_ = true;
        CloseHere(session);
    }
}

void SessionRunner::OnTick() {
    const std::uint32_t now = platform::TickCount();
    if (!exitStatus_) CheckTimeouts(now);
    if (exitStatus_ && (!library_.HoldsConnections() || now - finishTick_ >= kClosingGraceMs))
        platform::QuitRun();
}

}  // namespace corvex::cli
