// Failures raised inside the automation object. Inside the library a failure
// is a C++ exception: a ComFailure carries the HRESULT of a COM call that
// failed (an event sink's Invoke), anything else is an unexpected failure.
// At the boundary, GuardedCall turns an escaping failure into the member's
// HRESULT and the thread's error information; no exception ever leaves a member.
#pragma once
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "corvex/com.h"

namespace corvex::automation {

class ComFailure : public std::runtime_error {
public:
    ComFailure(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

// Sets the thread's error information to message (source: the ProgID, the
// interface: ISocketLibrary). Never throws.
void SetFailureInfo(const char* message) noexcept;

// Runs work; S_OK when it returns, otherwise the failure's status (E_UNEXPECTED
// for anything that is not a COM failure) with error information set.
template <typename Work>
HRESULT GuardedCall(Work&& work) noexcept {
    try {
        work();
        return S_OK;
    } catch (const ComFailure& failure) {
        SetFailureInfo(failure.what());
        return failure.Code();
    } catch (const std::exception& failure) {
        SetFailureInfo(failure.what());
        return E_UNEXPECTED;
    } catch (...) {
        SetFailureInfo("Unexpected failure");
        return E_UNEXPECTED;
    }
}

}  // namespace corvex::automation
