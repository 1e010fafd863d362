// Puts a message into the calling thread's error information, for failures
// whose reason an HRESULT alone does not tell (a refused class file, a
// library that would not load). Replaces what the thread held. Never throws;
// when memory runs out the thread is left without error information.
#pragma once
#include <string_view>

namespace corvex::standin {

// description: UTF-8. The source reads "corvex".
void ReportError(std::string_view description);

}  // namespace corvex::standin
