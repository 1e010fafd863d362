#include "cli/exit_status.h"

namespace corvex::cli {

int SessionExitStatus(std::int32_t code) {
    if (code == 0 || code == 1) return kExitOk;           // closed in order, by the peer or by us
    if (code > 1 && code <= 112) return static_cast<int>(code);
    return kExitNetwork;                                  // socket error numbers do not fit a status
}

}  // namespace corvex::cli
