// The eight events of the SocketLibrary object as C++ calls. The event sink
// (event_sink.h) turns each IDispatch::Invoke of the library into one call.
//
// Thread: the library's thread, synchronously inside the library's own steps
// (some inside the host's calls: CloseSession reports the end before it
// returns). An implementation may call the library from inside an event.
#pragma once
#include <string>
#include <string_view>

#include "corvex/socket_library.h"

namespace corvex::demo {

class TLibraryEvents {
public:
    virtual void DoSessionOpen(LONG handle) = 0;
    virtual void DoSessionInvoked(LONG handle) = 0;
    virtual void DoSessionRejected(LONG handle, LONG code) = 0;
    virtual void DoSessionClosed(LONG handle, LONG code) = 0;
    // `password` and `accept` enter empty and false; what the handler leaves
    // in them is the answer to the library.
    virtual void DoSessionRequest(LONG handle, std::u16string_view protocol, std::u16string_view username,
                                  std::u16string& password, bool& accept) = 0;
    virtual void DoInvocationRejected(LONG pipe, LONG code) = 0;
    virtual void DoPacketReceived(LONG handle, LONG code) = 0;
    virtual void DoPacketSent(LONG handle, LONG code) = 0;

protected:
    ~TLibraryEvents() = default;
};

}  // namespace corvex::demo
