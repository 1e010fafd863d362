// Linux: the libcorvex.so built here, registered in a data folder of the test
// program's own (the user's own record is never touched).
#include <stdlib.h>

#include "corvex/socket_library.h"
#include "registration.h"

extern "C" HRESULT DllRegisterServer();

namespace corvex::demo::testing {

bool RegisterLibrary() {
    static TTempFolder data;
    // Other tests of the program point XDG_DATA_HOME elsewhere for their own
    // needs: activation must look where the record is.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    static const bool registered = DllRegisterServer() == S_OK;
    return registered;
}

}  // namespace corvex::demo::testing
