// Records every event a facade raises, with the state its handle read inside
// the handler, for tests. Header-only: only test programs that link the
// library include it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/sock_lib.h"

namespace corvex::testing {

struct FacadeEvent {
    std::string kind;  // "request", "invoked", "open", "invocation-rejected", "rejected", "closed", "received", "sent"
    TSessionHandle handle;
    std::int32_t code;
    std::int32_t state;  // GetPeerState of the handle inside the handler
};

class FacadeEvents {
public:
    // Fills all eight slots. Requests are accepted while `accept` is true, with
    // `password` as the password the user must prove. Each handler first
    // records the event, then runs the matching hook, if one is set.
    explicit FacadeEvents(CSockLib& lib) {
        lib.OnSessionRequest = [this](CSockLib& sender, TSessionHandle handle, const std::u16string& protocol,
                                      const std::u16string& username, std::u16string& pw, bool& ok) {
            Record(sender, "request", handle, 0);
            protocols.push_back(protocol);
            usernames.push_back(username);
            ok = accept;
            if (ok) pw = password;
            if (onRequest) onRequest(sender, handle);
        };
        lib.OnSessionInvoked = Plain("invoked");
        lib.OnSessionOpen = Plain("open");
        lib.OnInvocationRejected = Coded("invocation-rejected");
        lib.OnSessionRejected = Coded("rejected");
        lib.OnSessionClosed = Coded("closed");
        lib.OnPacketReceived = Coded("received");
        lib.OnPacketSent = Coded("sent");
    }

    std::size_t Count(const std::string& kind) const {
        std::size_t count = 0;
        for (const FacadeEvent& event : events) count += event.kind == kind ? 1 : 0;
        return count;
    }
    const FacadeEvent* Last(const std::string& kind) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->kind == kind) return &*it;
        }
        return nullptr;
    }

    bool accept = true;
    std::u16string password;
    std::vector<FacadeEvent> events;
    std::vector<std::u16string> protocols, usernames;
    // Runs after the event was recorded, inside the handler.
    std::function<void(CSockLib&, const FacadeEvent&)> hook;
    std::function<void(CSockLib&, TSessionHandle)> onRequest;

private:
    void Record(CSockLib& sender, const char* kind, TSessionHandle handle, std::int32_t code) {
        events.push_back({kind, handle, code, sender.GetPeerState(handle)});
    }
    void RecordAndHook(CSockLib& sender, const char* kind, TSessionHandle handle, std::int32_t code) {
        Record(sender, kind, handle, code);
        if (hook) {
            FacadeEvent event = events.back();  // the hook may record more events
            hook(sender, event);
        }
    }
    TSessionHandler Plain(const char* kind) {
        return [this, kind](CSockLib& sender, TSessionHandle handle) { RecordAndHook(sender, kind, handle, 0); };
    }
    TSessionCodeHandler Coded(const char* kind) {
        return [this, kind](CSockLib& sender, TSessionHandle handle, std::int32_t code) {
            RecordAndHook(sender, kind, handle, code);
        };
    }
};

}  // namespace corvex::testing
