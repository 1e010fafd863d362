// A loopback port nobody listens on at the moment (the system's choice for a
// socket bound to port 0, closed again). 0 when none could be had.
#pragma once

namespace corvex::demo::testing {

int FreeLoopbackPort();

}  // namespace corvex::demo::testing
