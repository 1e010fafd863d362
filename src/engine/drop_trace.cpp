// Every dropped or refused input names its rule in the trace, so whoever reads
// it (a test, a user chasing a failed session) can tell which rule fired.
#include <string>

#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

void CPipe::TraceDrop(TDropReason reason, std::string_view detail) const {
    std::string line = "Pipe " + std::to_string(Handle) + " dropped input (" + std::string(DropReasonText(reason)) + ")";
    if (!detail.empty()) line += ": " + std::string(detail);
    Mill.Trace(line);
}

void CPipe::RefuseInput(TDropReason reason) {
    Mill.Trace("Pipe " + std::to_string(Handle) + " refused input (" + std::string(DropReasonText(reason)) + ")");
    Refuse(kInvalidData);
}

}  // namespace corvex
