// The class factory of SocketLibrary, one per process, created when the
// server is loaded, and the in-process server's lifetime count.
#pragma once
#include "corvex/com.h"

namespace corvex::automation {

// The process's factory (static: its references do not free it).
IClassFactory& SocketLibraryFactory();

// True when no object is alive and no lock is held (DllCanUnloadNow).
bool ServerIdle();

}  // namespace corvex::automation
