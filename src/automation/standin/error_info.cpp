// Error information: one object that is filled through ICreateErrorInfo and
// read through IErrorInfo, and one slot per thread that holds a reference to
// the thread's current object.
#include <atomic>
#include <new>
#include <optional>
#include <string>

#include "corvex/com.h"

namespace {

// One reference-counted object with two interface faces: the setters keep copies as optional
// UTF-16 strings and the getters hand out new BSTRs, so a field never set stays apart from one set
// to empty text.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
public:
    // IUnknown, reached through either base; identity is the IErrorInfo face.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown answers with the IErrorInfo face, so querying either face for IUnknown gives
        // the same pointer.
        if (iid == IID_IUnknown || iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The reference handed out through object is counted here; the caller releases it.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        // acq_rel makes the thread that brings the count to zero see the other threads' writes
        // before it deletes the object.
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // IErrorInfo
    HRESULT GetGUID(GUID* guid) override {
        if (guid == nullptr) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* text) override { return Give(source_, text); }
    HRESULT GetDescription(BSTR* text) override { return Give(description_, text); }
    HRESULT GetHelpFile(BSTR* text) override { return Give(helpFile_, text); }
    HRESULT GetHelpContext(DWORD* context) override {
        if (context == nullptr) return E_INVALIDARG;
        *context = helpContext_;
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Keep(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Keep(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Keep(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

private:
    using Text = std::optional<std::u16string>;

    static HRESULT Give(const Text& kept, BSTR* text) {
        if (text == nullptr) return E_INVALIDARG;
        *text = nullptr;
        // A field never set, or reset by a null text, gives S_OK with a null BSTR.
        if (!kept) return S_OK;
        *text = SysAllocStringLen(kept->data(), static_cast<UINT>(kept->size()));
        return *text == nullptr ? E_OUTOFMEMORY : S_OK;
    }
    static HRESULT Keep(Text& kept, LPCOLESTR text) try {
        // A null text clears the field, so a later getter returns null again.
        if (text == nullptr)
            kept.reset();
        else
            kept = text;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    // Starts at one: the reference CreateErrorInfo hands to its caller.
    std::atomic<ULONG> references_{1};
    GUID guid_{};
    Text source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// Releases the thread's object when the thread ends.
struct ThreadSlot {
    IErrorInfo* info = nullptr;
    ~ThreadSlot() {
        if (info != nullptr) info->Release();
    }
};
// Destroyed when its thread ends, releasing the reference the thread still holds.
thread_local ThreadSlot slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = new (std::nothrow) ErrorInfo;
    return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // Taking the new reference before dropping the old one keeps an object passed again, while it
    // is already held, from reaching zero in between.
    if (info != nullptr) info->AddRef();
    IErrorInfo* old = slot.info;
    slot.info = info;
    // Released last: its Release may run code that sets error information again.
    if (old != nullptr) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
    if (reserved != 0 || info == nullptr) return E_INVALIDARG;
    *info = slot.info;
    slot.info = nullptr;
    return *info == nullptr ? S_FALSE : S_OK;
}
