// The session side of corvex-cli: one facade, the listener or the outgoing
// session, the users who may sign in, and the chat, alert and file-transfer
// protocol of the window program on every open session.
//
// Thread: everything runs on the main thread inside the facade's message
// loop (platform::Run); standard input and the ticker reach it as messages.
// Lifetime: Run returns when the program is done; the exit status tells how.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli/events.h"
#include "cli/input_reader.h"
#include "cli/options.h"
#include "cli/outbox.h"
#include "cli/ticker.h"
#include "cli/transfer.h"
#include "cli/users.h"
#include "library/sock_lib.h"

namespace corvex::cli {

class SessionRunner {
public:
    explicit SessionRunner(const Options& options);
    ~SessionRunner();
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    int Run();

    // Ctrl-C and TERM close the sessions of a running runner (exit 130/143).
    // Call once before any runner exists: every thread started later (the
    // library's among them) must leave the signals to the platform's thread.
    static void CatchInterrupts();

private:
    // Setup (session_setup.cpp): false with the exit status when unusable.
    bool Configure(int& status);
    bool ConfigureSecurity(int& status);
    bool ConfigureSocks(int& status);
    bool Start(int& status);

    // Library events.
    void BindEvents();
    void OnRequest(TSessionHandle session, const std::u16string& protocol, const std::u16string& user,
                   std::u16string& password, bool& accept);
    void OnGranted(TSessionHandle session, bool server);
    enum class Ending { Rejected, InvocationRejected, Closed };
    void OnEnded(TSessionHandle session, std::int32_t code, Ending ending);
    void OnPacket(TSessionHandle session, std::int32_t code);
    void OnSent(TSessionHandle session, std::int32_t code);

    // Input lines (session_input.cpp).
    void OnInput();
    void HandleLine(const std::string& line);
    void Type(std::int32_t code, const std::string& text);
    void SendTyped(TSessionHandle session, const TypedLine& line);

    // Ending the program.
    void MaybeFinish();
    void Finish(int status);
    void OnTick();
    void OnInterrupt(int status);
    void CheckTimeouts(std::uint32_t now);

    std::string AddressOf(TSessionHandle session);
    // Closes a session from this side; its closing event (raised inside) knows.
    void CloseHere(TSessionHandle session);

    const Options& options_;
    CSockLib library_;
    EventWriter events_;
    UserList users_;
    std::u16string protocol_;
    TSecretText16 password_;  // connect: the password to sign in with, until the session is opened
    std::map<TSessionHandle, std::unique_ptr<SessionTransfers>> open_;  // granted sessions
    std::map<TSessionHandle, std::unique_ptr<Outbox>> outboxes_;        // one per granted session
    TSessionHandle opening_ = 0;                                        // connect: not yet granted
    TSessionHandle closingHere_ = 0;                                    // inside CloseHere
    bool requestSeen_ = false;
    bool servedAny_ = false;
    std::deque<std::string> waitingLines_;  // typed before any session was open
    bool inputEnded_ = false;
    bool transferFailed_ = false;
    std::optional<int> exitStatus_;
    std::uint32_t startTick_ = 0;
    std::map<TSessionHandle, std::uint32_t> lastTraffic_;  // tick of each open session's last packet or okay
    bool idleExpired_ = false;                             // a session was closed by --idle-timeout
    std::uint32_t finishTick_ = 0;
    std::unique_ptr<InputReader> input_;
    std::unique_ptr<Ticker> ticker_;
    std::unique_ptr<platform::MessageWindow> interrupts_;  // Ctrl-C and TERM arrive here
};

}  // namespace corvex::cli
