// Standard input lines: chat lines and the commands /alert, /send, /abort and
// /quit, for every open session. Lines typed before any session is open wait
// for the first one.
#include <deque>

#include "cli/session_runner.h"
#include "platform/text.h"

namespace corvex::cli {

void SessionRunner::OnInput() {
    std::deque<std::string> lines;
    const bool ended = input_->Take(lines);
    for (const auto& line : lines) HandleLine(line);
    if (ended && !inputEnded_) {
        inputEnded_ = true;
        MaybeFinish();
    }
}

void SessionRunner::HandleLine(const std::string& line) {
    if (exitStatus_) return;
    if (line == "/quit") return Finish(0);
    if (open_.empty()) {
        waitingLines_.push_back(line);
        return;
    }
    if (line.starts_with("/alert ") || line == "/alert") {
        Type(kAlertPacket, line.size() > 7 ? line.substr(7) : std::string());
    } else if (line.starts_with("/send ")) {
        Type(kFileOfferPacket, line.substr(6));
    } else if (line == "/abort") {
        for (const auto& [session, transfers] : open_) transfers->Abort();
    } else if (line.starts_with("//")) {
        Type(kChatPacket, line.substr(1));
    } else if (line.starts_with("/")) {
        events_.Error("unknown command '" + line.substr(0, line.find(' ')) +
                      "' (use /alert, /send, /abort, /quit; '//' sends a line that starts with '/')");
    } else {
        Type(kChatPacket, line);
    }
}

void SessionRunner::Type(std::int32_t code, const std::string& text) {
    for (const auto& [session, outbox] : outboxes_) outbox->Push({code, text});
}

void SessionRunner::SendTyped(TSessionHandle session, const TypedLine& line) {
    if (line.code == kFileOfferPacket) {
        if (const auto found = open_.find(session); found != open_.end()) found->second->Offer(line.text);
        return;
    }
    library_.TextToBuffer(session, platform::Utf8ToWide(line.text));
    // The okay tells the outbox that the line has left (see outbox.h).
    library_.SendPacket(session, line.code, true);
    if (line.code == kChatPacket) events_.Chat(session, "", line.text, true);
    else events_.Alert(session, "", line.text, true);
}

}  // namespace corvex::cli
