// Two SocketLibrary objects in one thread: B listens, A opens sessions to it.
#pragma once
#include <memory>
#include <string>

#include "host.h"

namespace host {

enum class Mode : LONG { Plain = 0, SharedSecret = 1, PublicKeys = 2 };

// Sets the security mode and what it needs on both objects: the same secret,
// or a key pair each with the other's fingerprint trusted.
void Secure(Library& a, Library& b, Mode mode);

struct Pair {
    explicit Pair(Mode mode = Mode::Plain);
    // Opens a session from A and waits until both sides have it granted.
    // Gives A's handle; B's is in bHandle.
    LONG Connect(std::u16string_view user = u"ann", std::u16string_view password = u"pw");

    Library a;                                      // made by its class identifier
    Library b{Library::Activation::ByProgId};       // and by its ProgID
    LONG port = 0;
    LONG bHandle = 0;
};

}  // namespace host
