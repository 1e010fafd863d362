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
        SendText(kAlertPacket, line.size() > 7 ? line.substr(7) : std::string());
    } else if (line.starts_with("/send ")) {
        const std::string path = line.substr(6);
        for (const auto& [session, transfers] : open_) transfers->Offer(path);
    } else if (line == "/abort") {
        for (const auto& [session, transfers] : open_) transfers->Abort();
    } else if (line.starts_with("//")) {
        SendText(kChatPacket, line.substr(1));
    } else if (line.starts_with("/")) {
        events_.Error("unknown command '" + line.substr(0, line.find(' ')) +
                      "' (use /alert, /send, /abort, /quit; '//' sends a line that starts with '/')");
    } else {
        SendText(kChatPacket, line);
    }
}

void SessionRunner::SendText(std::int32_t code, const std::string& text) {
    const std::u16string wide = platform::Utf8ToWide(text);
    for (const auto& [session, transfers] : open_) {
        library_.TextToBuffer(session, wide);
        library_.SendPacket(session, code, false);
        if (code == kChatPacket) events_.Chat(session, "", text, true);
        else events_.Alert(session, "", text, true);
    }
}

}  // namespace corvex::cli
