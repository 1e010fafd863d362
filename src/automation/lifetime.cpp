// Creation, identity and lifetime of the automation object.
#include "automation/member_scope.h"
#include "library/sock_lib.h"

namespace corvex {
namespace {
// Shared across threads, hence atomic: each constructor adds one, each destructor subtracts one.
std::atomic<long> live_objects{0};
}

// The event point gets this object as its container; owner_ records the creating thread.
TSocketLibrary::TSocketLibrary()
    : events_(*this), library_(std::make_unique<CSockLib>()), owner_(std::this_thread::get_id()) {
    ConnectFacade();
    // The last reference may go inside an event or a nested pass: the object
    // is then freed when the outermost step of the facade or engine returns.
    library_->OnSettled = [this] { DestroyIfSettled(); };
    ++live_objects;
}

TSocketLibrary::~TSocketLibrary() {
    // The engine is destroyed before the sinks are released.
    library_.reset();
    events_.DisconnectAll();
    --live_objects;
}

long TSocketLibrary::LiveObjects() { return live_objects.load(); }

void TSocketLibrary::DestroyIfSettled() {
    // Deletion needs all three: no references left, no facade or engine step on the stack, and a
    // settled engine. A Release to zero at depth 1 only sets released_, and a later OnSettled call
    // deletes.
    if (released_ && depth_ == 0 && library_->Settled()) delete this;
}

HRESULT TSocketLibrary::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_ISocketLibrary))
        *object = static_cast<ISocketLibrary*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer))
        *object = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(iid, IID_ISupportErrorInfo))
        *object = static_cast<ISupportErrorInfo*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG TSocketLibrary::AddRef() { return ++references_; }

ULONG TSocketLibrary::Release() {
    const ULONG left = --references_;
    if (left == 0) {
        // Set before the check, so a later settle can still delete and RaiseEvent stops raising.
        released_ = true;
        DestroyIfSettled();
    }
    return left;
}

HRESULT TSocketLibrary::EnumConnectionPoints(IEnumConnectionPoints** points) {
    if (points != nullptr) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT TSocketLibrary::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(iid, DIID_ISocketLibraryEvents)) return CONNECT_E_NOCONNECTION;
    // Forwards to this object's AddRef, since the point's count is the owner's.
    events_.AddRef();
    *point = &events_;
    return S_OK;
}

HRESULT TSocketLibrary::InterfaceSupportsErrorInfo(REFIID iid) {
    // S_FALSE tells callers that no error information is set for other interfaces.
    return IsEqualIID(iid, IID_ISocketLibrary) ? S_OK : S_FALSE;
}

}  // namespace corvex
