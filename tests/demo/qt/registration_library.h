// The SocketLibrary object of the libcorvex.so built here, created through
// activation as the program creates it: the library registers itself once
// per test process, in a data folder private to the run.
//
// Thread: the test's main thread (the object belongs to it). Failure: null
// with a test failure recorded.
#pragma once
#include "corvex/socket_library.h"

namespace corvex::demo::testing {

// A new object; the caller releases it.
ISocketLibrary* CreateRegisteredLibrary();

}  // namespace corvex::demo::testing
