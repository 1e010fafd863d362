// Where the server was loaded from: registration records this path and the
// type library is read back from it.
#pragma once
#include <string>

namespace corvex::automation {

// The full path of the module (DLL or program) that holds this code. Empty
// when the system cannot tell it. Throws std::bad_alloc.
std::wstring ServerModulePath();

}  // namespace corvex::automation
