// The class file on disk, with the trust checks and the atomic replacement
// described in class_registry.h. Failures carry a message in `problem`
// (UTF-8, naming the path) for the thread's error information.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "automation/standin/class_registry.h"

namespace corvex::standin {

enum class ClassFileState { kRead, kMissing, kRefused };

// Host side: the records of the trusted file. kMissing when the file or its
// folder does not exist (no records, no problem).
ClassFileState ReadClassFile(std::vector<ClassRecord>& records, std::string& problem);

// Server side: creates the folder when missing, locks it, reads the current
// records, lets `change` edit them and writes the result atomically. S_OK, or
// REGDB_E_WRITEREGDB with the problem. May throw std::bad_alloc.
HRESULT UpdateClassFile(const std::function<void(std::vector<ClassRecord>&)>& change, std::string& problem);

}  // namespace corvex::standin
