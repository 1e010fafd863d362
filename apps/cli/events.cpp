/*
 * Turns program events into readable text lines or one-line JSON objects on standard output; the
 * json flag given to EventWriter picks the form once. Each public method builds its line and
 * passes it to Emit. JSON lines start from Event, which stamps the event name and local time. Bar
 * redraws one terminal line in place and sets barShown_. The next Emit, Error or Warning must then
 * end that line with a newline before writing its own text. Readable errors and warnings go to
 * standard error, while JSON ones stay on standard output.
 */
#include "cli/events.h"

#include <cstdio>
#include <iostream>

#include "cli/json.h"
#include "common/printable.h"
#include "library/codes.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace corvex::cli {

using apps::VisibleControls;
namespace {

// Maps each transfer kind to its JSON event name. The return after the switch covers an enum value
// outside the listed enumerators, which a cast can produce.
const char* TransferEventName(TransferEvent kind) {
    switch (kind) {
        case TransferEvent::Offer: return "file-offer";
        case TransferEvent::Progress: return "file-progress";
        case TransferEvent::Done: return "file-done";
        case TransferEvent::Aborted: return "file-aborted";
        case TransferEvent::Canceled: return "file-canceled";
        case TransferEvent::Error: return "file-error";
    }
    return "file-error";
}

// Every JSON line begins with these two fields, event first and time second, before any field the
// caller adds.
JsonLine Event(const char* name) {
    JsonLine line;
    line.Text("event", name).Text("time", platform::LocalTimeText());
    return line;
}

}  // namespace

// Copies the library's text and removes trailing spaces only, so readable lines can append " (code
// N)" without a doubled blank. An empty text stays empty.
std::string CodeMessage(std::int32_t code) {
    std::string text(ErrorText(code));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The bar line has no newline of its own. Ending it here keeps the event from being printed onto
// the end of the bar. Flushing after each line lets a script reading a pipe see every event as it
// happens.
void EventWriter::Emit(const std::string& line) {
    if (barShown_) {
        std::cout << '\n';
        barShown_ = false;
    }
    // Readable lines carry text from the peer; JSON escapes it by itself.
    std::cout << (json_ ? line : VisibleControls(line)) << '\n' << std::flush;
}

void EventWriter::Listening(const std::string& address, std::int32_t port) {
    if (json_) return Emit(Event("listening").Text("address", address).Number("port", port).Str());
    Emit("Listening on port " + std::to_string(port) + " of " + address +
         (address == "0.0.0.0" ? " (every address of this machine)" : ""));
}

void EventWriter::Connecting(const std::string& host, std::int32_t port) {
    if (json_) return Emit(Event("connecting").Text("host", host).Number("port", port).Str());
    Emit("Connecting to " + host + ":" + std::to_string(port));
}

void EventWriter::Request(std::int32_t session, const std::string& protocol, const std::string& user,
                          const std::string& address, bool accepted) {
    if (json_)
        return Emit(Event("request")
                        .Number("session", session)
                        .Text("protocol", protocol)
                        .Text("user", user)
                        .Text("address", address)
                        .Boolean("accepted", accepted)
                        .Str());
    // There are three readable outcomes: "refused" when not accepted, plain "accepted" for an
    // empty user, and, for a named user such as 'ann', "accepted, checking the password", because
    // acceptance then only means the password check follows.
    Emit("Session request from " + address + " (user '" + user + "', protocol '" + protocol + "'): " +
         (!accepted ? "refused" : user.empty() ? "accepted" : "accepted, checking the password"));
}

void EventWriter::Open(const PeerInfo& peer) {
    static constexpr const char* kModeNames[] = {"plain", "secret", "public"};
    // A mode outside 0..2 falls back to index 0, so an unexpected value reads as plain instead of
    // indexing past the array.
    const char* mode = kModeNames[peer.mode >= 0 && peer.mode <= 2 ? peer.mode : 0];
    if (json_) {
        // A session that came in through the listener is reported as "invoked", an outgoing one as
        // "open".
        JsonLine line = Event(peer.server ? "invoked" : "open");
        line.Number("session", peer.session)
            .Text("user", peer.user)
            .Text("address", peer.address)
            .Number("port", peer.port)
            .Text("mode", mode);
        // The fingerprint field appears only in mode 2; the other modes carry no peer key.
        if (peer.mode == 2) line.Text("fingerprint", peer.fingerprint);
        return Emit(line.Str());
    }
    // The mode is stated every time: a session the user believes encrypted
    // must not run in the clear unnoticed.
    static constexpr const char* kModeTexts[] = {"plain text, not encrypted", "encrypted with the shared secret",
                                                 "encrypted with public keys, peer key fingerprint "};
    // The Guest label exists only in readable form; JSON keeps the empty user string.
    const std::string who = peer.user.empty() ? "Guest" : peer.user;
    // For example, an outgoing mode 1 session for ann gives "Session open as ann with host:port
    // (encrypted with the shared secret)". In mode 2 the fingerprint is appended straight after
    // the third text, which ends in a blank for that reason.
    Emit(std::string(peer.server ? "Session invoked by " : "Session open as ") + who + " with " + peer.address +
         ":" + std::to_string(peer.port) + " (" + kModeTexts[peer.mode >= 0 && peer.mode <= 2 ? peer.mode : 0] +
         (peer.mode == 2 ? peer.fingerprint : "") + ")");
}

namespace {

// What a user can do about a key that was not trusted, as ssh says it.
std::string KeyAdvice(const std::string& fingerprint) {
    // Without a fingerprint there is no advice, so callers can append the result without checking
    // first.
    if (fingerprint.empty()) return {};
    return "; the peer's key has the fingerprint " + fingerprint + " (if you know it is theirs: --trust " +
           fingerprint + ")";
}

}  // namespace

// `invocation` separates an incoming session that failed from an outgoing one that the peer
// rejected, and picks the event name and wording to match.
void EventWriter::Rejected(std::int32_t session, std::int32_t code, bool invocation, const std::string& fingerprint) {
    if (json_) {
        JsonLine line = Event(invocation ? "invocation-rejected" : "rejected");
        line.Number("session", session).Number("code", code).Text("message", CodeMessage(code));
        // The fingerprint is added only when the peer offered a key, so JSON readers can test
        // whether the field is present.
        if (!fingerprint.empty()) line.Text("fingerprint", fingerprint);
        return Emit(line.Str());
    }
    // The trust advice is appended only for code 8, the bad or untrusted key code, and KeyAdvice
    // adds nothing when no fingerprint is known.
    Emit(std::string(invocation ? "Incoming session failed" : "Session rejected") + ": " + CodeMessage(code) +
         " (code " + std::to_string(code) + ")" + (code == 8 ? KeyAdvice(fingerprint) : ""));
}

void EventWriter::Refused(const std::string& address, std::int32_t code, const std::string& fingerprint) {
    if (json_) {
        JsonLine line = Event("refused");
        // Refused carries an address instead of a session number, because the connection failed
        // before any session existed.
        line.Text("address", address).Number("code", code).Text("message", CodeMessage(code));
        if (!fingerprint.empty()) line.Text("fingerprint", fingerprint);
        return Emit(line.Str());
    }
    Emit("Refused a connection from " + address + ": " + CodeMessage(code) + " (code " + std::to_string(code) + ")" +
         (code == 8 ? KeyAdvice(fingerprint) : ""));
}

void EventWriter::Closed(std::int32_t session, std::int32_t code, bool here) {
    if (json_)
        return Emit(Event("closed")
                        .Number("session", session)
                        .Number("code", code)
                        .Text("message", CodeMessage(code))
                        .Boolean("here", here)
                        .Str());
    // The library's texts for 1 and 0 ("cancelled by user action", "No
    // error") misread the two ordinary ends: closed here, and a peer that
    // closed or lost its connection (the protocol cannot tell them apart).
    if (here) return Emit("Session closed here");
    if (code == 0) return Emit("Session closed by the peer: its connection ended (code 0)");
    // Any other code uses the library text; for example, code 23 gives "Session closed: Access is
    // denied (code 23)".
    Emit("Session closed: " + CodeMessage(code) + " (code " + std::to_string(code) + ")");
}

// For own messages, JSON leaves "from" empty and the readable form prints "Me", so a script can
// tell sent from received through either own or from.
void EventWriter::Chat(std::int32_t session, const std::string& from, const std::string& text, bool own) {
    if (json_)
        return Emit(Event("chat")
                        .Number("session", session)
                        .Text("from", own ? "" : from)
                        .Text("text", text)
                        .Boolean("own", own)
                        .Str());
    // The log line of the window program: "[time] Me:text" or "[time] address:text".
    Emit("[" + platform::LocalTimeText() + "] " + (own ? std::string("Me") : from) + ":" + text);
}

void EventWriter::Alert(std::int32_t session, const std::string& from, const std::string& text, bool own) {
    if (json_)
        return Emit(Event("alert")
                        .Number("session", session)
                        .Text("from", own ? "" : from)
                        .Text("text", text)
                        .Boolean("own", own)
                        .Str());
    // JSON reports own alerts as well; only the readable form drops them.
    if (own) return;  // like the window program: a sent alert is not logged
    Emit("Alert from " + from + " at " + platform::LocalTimeText() + ": " + text);
}

void EventWriter::Transfer(TransferEvent kind, const TransferInfo& t, const std::string& reason) {
    if (json_) {
        JsonLine line = Event(TransferEventName(kind));
        line.Number("session", t.session)
            .Text("direction", t.upload ? "upload" : "download")
            .Text("name", t.name)
            .Number("size", t.size)
            .Number("done", t.done)
            .Boolean("compressed", t.compressed);
        if (!reason.empty()) line.Text("reason", reason);
        return Emit(line.Str());
    }
    // Readable progress appears only on a terminal, as the bar. Towards a pipe or file it is
    // dropped, so a log holds only offer, end and error lines.
    if (kind == TransferEvent::Progress) {
        if (terminal_) Bar(t);
        return;
    }
    const std::string what = std::string(t.upload ? "upload " : "download ") + t.name;
    switch (kind) {
        case TransferEvent::Offer:
            Emit(what + ": " + std::to_string(t.size) + " bytes" + (t.compressed ? ", compressed pieces" : ""));
            break;
        case TransferEvent::Done: Emit(what + ": Done. " + std::to_string(t.done) + " bytes"); break;
        case TransferEvent::Aborted:
            // For example, 4096 of 10000 bytes with reason "timeout" gives "download a.bin:
            // Aborted at 4096/10000 (timeout)". An empty reason adds nothing.
            Emit(what + ": Aborted at " + std::to_string(t.done) + "/" + std::to_string(t.size) +
                 (reason.empty() ? "" : " (" + reason + ")"));
            break;
        case TransferEvent::Canceled: Emit(what + ": Canceled (replaced by a newer transfer)"); break;
        case TransferEvent::Error: Emit(what + ": " + reason); break;
        // Progress returned earlier; listing it here keeps the switch covering every enumerator.
        case TransferEvent::Progress: break;
    }
}

namespace {

// "12.3 MiB" style, for the progress line.
std::string Amount(double bytes) {
    // Divides by 1024 up to GiB and no further, so larger amounts print as a big GiB number. Plain
    // bytes print without decimals, larger units with one: 1000 gives "1000 B", 1536 gives "1.5
    // KiB".
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string Duration(std::int64_t seconds) {
    char text[32];
    // Prints minutes and seconds, with hours in front from one hour up: 75 gives "1:15", and 3725
    // gives "1:02:05".
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

void EventWriter::Bar(const TransferInfo& t) {
    constexpr int kWidth = 20;
    // A size of 0 counts as 100 percent, which also avoids dividing by zero.
    const int percent = t.size > 0 ? static_cast<int>(t.done * 100 / t.size) : 100;
    // For example, 4096 of 10000 bytes is 40 percent (integer division), so 40*20/100 = 8 marks
    // and 12 dots.
    const int filled = percent * kWidth / 100;
    // The subtraction is taken modulo 2^32, so the elapsed time stays right when the tick counter
    // wraps between start and now.
    const std::uint32_t elapsedMs = platform::TickCount() - t.startTick;
    // The rate is in bytes per second. Zero elapsed milliseconds gives rate 0, and then the
    // time-left part is left out.
    const double rate = elapsedMs > 0 ? static_cast<double>(t.done) * 1000.0 / elapsedMs : 0.0;
    // For example, 5904 bytes left at 1000 B/s is 5.904 seconds, truncated to 5, so the text is
    // "0:05 left".
    const std::string left = rate > 0 ? Duration(static_cast<std::int64_t>((t.size - t.done) / rate)) + " left" : "";
    // The carriage return moves back to the line start, so each call overwrites the previous bar.
    // The name passes through VisibleControls so control bytes in it cannot break the line.
    std::cout << '\r' << (t.upload ? "upload " : "download ") << VisibleControls(t.name) << " ["
              << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << percent << "% "
              << Amount(static_cast<double>(t.done)) << " of " << Amount(static_cast<double>(t.size)) << ", "
              << Amount(rate) << "/s" << (left.empty() ? "" : ", " + left)
              << "        " << std::flush;  // blanks over the end of a longer previous line
    barShown_ = true;
}

void EventWriter::Error(const std::string& message) {
    if (json_) return Emit(Event("error").Text("message", message).Str());
    // The open bar is ended on standard output before writing to standard error. Otherwise, on a
    // shared terminal, the message would land after the bar text.
    if (barShown_) {
        std::cout << '\n' << std::flush;
        barShown_ = false;
    }
    // Peer-supplied text can reach this message, so it is filtered like readable Emit lines.
    std::cerr << "corvex-cli: " << VisibleControls(message) << "\n" << std::flush;
}

void EventWriter::Warning(const std::string& message) {
    if (json_) return Emit(Event("warning").Text("message", message).Str());
    // Same bar handling as Error; only the prefix differs.
    if (barShown_) {
        std::cout << '\n' << std::flush;
        barShown_ = false;
    }
    std::cerr << "corvex-cli: warning: " << VisibleControls(message) << "\n" << std::flush;
}

}  // namespace corvex::cli
