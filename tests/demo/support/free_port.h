// A port nobody listens on at the moment, for a test listener to take. 0 when
// none could be had.
#pragma once

namespace corvex::demo::testing {

int FreeLoopbackPort();

}  // namespace corvex::demo::testing
