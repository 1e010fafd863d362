// Counts the facade steps on the stack. Records dropped while any step runs
// are only unlinked; they are freed when the outermost step returns, so a
// step that called out (an event handler, key generation, an engine call that
// raises callbacks) never returns into a freed record. The end of the
// outermost step may raise OnSettled, whose handler may destroy the facade:
// every step declares its guard before any local that needs destroying, so
// that nothing touches the facade after the guard's destructor.
#pragma once
#include "library/sock_lib.h"

namespace corvex {

class CSockLib::StepGuard {
public:
    explicit StepGuard(CSockLib& lib) : lib_(lib) { ++lib_.depth_; }
    ~StepGuard() {
        if (--lib_.depth_ == 0) lib_.StepsEnded();
    }
    StepGuard(const StepGuard&) = delete;
    StepGuard& operator=(const StepGuard&) = delete;

private:
    CSockLib& lib_;
};

}  // namespace corvex
