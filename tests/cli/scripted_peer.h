// A peer that sends what no honest corvex-cli sends: a facade in the test's
// own thread, connected to a corvex-cli process over loopback, writing the
// packets of the file and chat protocol field by field. Every wait is bounded
// by a deadline, so a peer that never answers fails the test instead of
// hanging it.
//
// Thread: the test's thread, which pumps the facade's messages while waiting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/mill.h"
#include "foundation/jar.h"
#include "library/sock_lib.h"
#include "support/facade_events.h"
#include "support/pump.h"

namespace corvex::cli::testing {

class ScriptedPeer {
public:
    ScriptedPeer() : events_(library_) {
        events_.hook = [this](CSockLib& lib, const corvex::testing::FacadeEvent& event) {
            if (event.kind != "received") return;
            if (event.code == 10) alerts.push_back(lib.TextFromBuffer(event.handle));
            if (event.code == 31) ++accepted;
        };
    }

    // Opens a plain session as `user` (empty: a guest); true once it is open.
    bool Open(int port, const std::u16string& user = u"", const std::u16string& password = u"") {
        session_ = library_.OpenSession(u"127.0.0.1", port, u"QUORVANE_SOCKETS", user, password);
        return session_ != 0 && corvex::testing::PumpUntil([&] { return events_.Count("open") > 0 || Closed(); },
                                                           20000) &&
               events_.Count("open") > 0;
    }

    void Offer(const std::u16string& name, std::int32_t size, bool compressed) {
        library_.TextToBuffer(session_, name);
        library_.IntegerToBuffer(session_, size);
        library_.BooleanToBuffer(session_, compressed);
        library_.SendPacket(session_, 30, false);
    }
    void Data(const TJar& piece) {
        library_.BytesToBuffer(session_, piece);
        library_.SendPacket(session_, 32, true);
    }
    void Text(std::int32_t code, const std::u16string& text) {
        library_.TextToBuffer(session_, text);
        library_.SendPacket(session_, code, false);
    }

    // Waits for `count` acceptances (packet 31) in all; false at the deadline.
    bool WaitAccepted(int count, std::uint32_t ms = 20000) {
        return corvex::testing::PumpUntil([&] { return accepted >= count || Closed(); }, ms) && accepted >= count;
    }
    // Waits until every packet that asked for an okay got it.
    bool WaitOkays(std::uint32_t ms = 20000) {
        return corvex::testing::PumpUntil([&] { return library_.GetOkayCount(session_, 0) == 0 || Closed(); }, ms);
    }
    bool WaitClosed(std::uint32_t ms = 20000) { return corvex::testing::PumpUntil([&] { return Closed(); }, ms); }
    void Pump(std::uint32_t ms) { corvex::testing::PumpFor(ms); }
    // Closes the session and pumps until the engine has told the peer.
    void Close() {
        library_.CloseSession(session_);
        corvex::testing::PumpUntil([&] { return library_.Engine().PipeCount() == 0; }, 5000);
    }
    bool Closed() const { return events_.Count("closed") + events_.Count("rejected") > 0; }

    std::vector<std::u16string> alerts;  // texts of the alerts received
    int accepted = 0;                    // packets 31 received

private:
    CSockLib library_;
    corvex::testing::FacadeEvents events_;
    TSessionHandle session_ = 0;
};

}  // namespace corvex::cli::testing
