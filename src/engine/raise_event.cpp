/*
 * Builds one trace line for a failed callback: its name, the pipe, and the exception's message
 * when there is one.
 */
#include "engine/raise_event.h"

#include <string>

namespace corvex {

void TraceEventFailure(const CMill& mill, const char* name, std::uint32_t pipe, const char* message) {
    std::string line = std::string(name) + " failed for pipe " + std::to_string(pipe);
    if (message != nullptr) line += std::string(": ") + message;
    mill.Trace(line);
}

}  // namespace corvex
