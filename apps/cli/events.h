// What corvex-cli tells its user: one line per event on standard output,
// either readable text (with a progress bar for transfers when the output is a
// terminal) or, with --json, one JSON object per line for scripts:
//
//   {"event":"listening","address":"0.0.0.0","port":2222}
//   {"event":"connecting","host":"127.0.0.1","port":2222}
//   {"event":"request","session":1,"protocol":"...","user":"ann","address":"127.0.0.1","accepted":true}
//   {"event":"open"|"invoked","session":1,"user":"ann","address":"127.0.0.1","port":40000,
//    "mode":"plain"|"secret"|"public","fingerprint":"..."}   (fingerprint only in public mode)
//   {"event":"rejected"|"invocation-rejected"|"closed","session":1,"code":23,"message":"Access is denied"}
//    ("closed" also carries "here": true when this program closed it)
//   {"event":"chat"|"alert","session":1,"from":"127.0.0.1","text":"hi","own":false}
//   {"event":"file-offer"|"file-progress"|"file-done"|"file-aborted"|"file-canceled"|"file-error",
//    "session":1,"direction":"upload"|"download","name":"a.bin","size":10,"done":10,"compressed":false}
//   {"event":"refused","address":"...","code":8,"message":"...","fingerprint":"..."}  (inbound, before a request)
//   {"event":"error"|"warning","message":"..."}
// Every line also carries "time" (local HH:MM:SS). Errors of the readable form
// go to standard error. Secrets never reach this writer.
#pragma once
#include <cstdint>
#include <string>

namespace corvex::cli {

struct PeerInfo {
    std::int32_t session = 0;
    std::string user, address;
    std::int32_t port = 0;
    bool server = false;  // the session came in through our listener
    std::int32_t mode = 0;    // security mode: 0 plain, 1 shared secret, 2 public keys
    std::string fingerprint;  // public-key mode: the fingerprint of the peer's key
};

struct TransferInfo {
    std::int32_t session = 0;
    bool upload = false;
    std::string name;  // UTF-8
    std::int64_t size = 0;
    std::int64_t done = 0;
    bool compressed = false;
    std::uint32_t startTick = 0;  // when the transfer began, for the rate on a terminal
};

enum class TransferEvent { Offer, Progress, Done, Aborted, Canceled, Error };

class EventWriter {
public:
    EventWriter(bool json, bool terminal) : json_(json), terminal_(terminal) {}

    void Listening(const std::string& address, std::int32_t port);
    void Connecting(const std::string& host, std::int32_t port);
    // `accepted` for a named user means only that the password check follows.
    void Request(std::int32_t session, const std::string& protocol, const std::string& user,
                 const std::string& address, bool accepted);
    void Open(const PeerInfo& peer);
    // `fingerprint`: the key the peer offered, when one arrived (public-key mode).
    void Rejected(std::int32_t session, std::int32_t code, bool invocation, const std::string& fingerprint = {});
    // An inbound connection that failed before its session request.
    void Refused(const std::string& address, std::int32_t code, const std::string& fingerprint);
    // `here`: this program closed the session (code 1 then means that).
    void Closed(std::int32_t session, std::int32_t code, bool here);
    void Chat(std::int32_t session, const std::string& from, const std::string& text, bool own);
    void Alert(std::int32_t session, const std::string& from, const std::string& text, bool own);
    void Transfer(TransferEvent kind, const TransferInfo& transfer, const std::string& reason = {});
    void Error(const std::string& message);
    void Warning(const std::string& message);

private:
    void Emit(const std::string& line);
    void Bar(const TransferInfo& transfer);
    bool json_;
    bool terminal_;
    bool barShown_ = false;
};

// The library's message for a code, without its trailing blank.
std::string CodeMessage(std::int32_t code);

}  // namespace corvex::cli
