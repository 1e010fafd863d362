// What every member and event raising of TSocketLibrary runs inside: a count
// of this object's steps on the stack (so the object is freed only once they
// have returned) and, for members, the guard that turns failures into the
// HRESULT.
#pragma once
#include "automation/failure.h"
#include "automation/socket_library.h"

namespace corvex {

class TSocketLibrary::StackScope {
public:
    explicit StackScope(TSocketLibrary& object) : object_(object) { ++object_.depth_; }
    // May free the object: nothing may use it after this scope ends.
    ~StackScope() {
        if (--object_.depth_ == 0 && object_.released_) object_.DestroyIfSettled();
    }
    StackScope(const StackScope&) = delete;
    StackScope& operator=(const StackScope&) = delete;

private:
    TSocketLibrary& object_;
};

template <typename Work>
HRESULT TSocketLibrary::Member(Work&& work) {
    if (std::this_thread::get_id() != owner_) return RPC_E_WRONG_THREAD;
    StackScope scope(*this);
    return automation::GuardedCall(work);
}

}  // namespace corvex
