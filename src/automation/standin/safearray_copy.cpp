// Deep copy of an array, for VariantCopy. Elements are copied into a fresh
// zeroed array one by one, so a failure part way leaves only elements that
// the array's own destruction frees.
#include <cstring>

#include "automation/standin/arrays.h"

namespace corvex::standin {
namespace {

// Null texts are skipped, so the target slot stays null as created. Every other text gets a new
// allocation of the same length, so embedded nulls survive. On a failed allocation the loop stops,
// and the copies made so far stay in the target for its destruction to free.
HRESULT CopyTexts(const BSTR* from, BSTR* to, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        if (from[i] == nullptr) continue;
        to[i] = SysAllocStringLen(from[i], SysStringLen(from[i]));
        if (to[i] == nullptr) return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Each element goes through VariantCopy, which clears the target slot first. Slots of the fresh
// array start empty.
HRESULT CopyVariants(const VARIANT* from, VARIANT* to, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        const HRESULT result = VariantCopy(&to[i], &from[i]);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

// Interface pointers are shared, not duplicated. Each non-null one gains one reference, which the
// target's destruction gives back.
void ShareInterfaces(IUnknown* const* from, IUnknown** to, ULONG count) {
    for (ULONG i = 0; i < count; ++i) {
        to[i] = from[i];
        if (to[i] != nullptr) to[i]->AddRef();
    }
}

}  // namespace

HRESULT CopyArray(SAFEARRAY* source, SAFEARRAY** copy) {
    *copy = nullptr;
    VARTYPE type = VT_EMPTY;
    // Only one-dimensional arrays whose recorded element size matches their element type are
    // copied, so the byte count in the default branch is exact.
    if (source == nullptr || source->cDims != 1 || FAILED(SafeArrayGetVartype(source, &type)) ||
        ArrayElementSize(type) != source->cbElements)
        return E_INVALIDARG;
    const ULONG count = source->rgsabound[0].cElements;
    // The copy keeps the source's lower bound and element count.
    SAFEARRAY* target = SafeArrayCreateVector(type, source->rgsabound[0].lLbound, count);
    if (target == nullptr) return E_OUTOFMEMORY;
    HRESULT result = S_OK;
    switch (type) {
        case VT_BSTR:
            result = CopyTexts(static_cast<const BSTR*>(source->pvData), static_cast<BSTR*>(target->pvData), count);
            break;
        case VT_VARIANT:
            result = CopyVariants(static_cast<const VARIANT*>(source->pvData), static_cast<VARIANT*>(target->pvData),
                                  count);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            ShareInterfaces(static_cast<IUnknown* const*>(source->pvData), static_cast<IUnknown**>(target->pvData),
                            count);
            break;
        default:
            // Any other element type is copied byte for byte: cbElements times the element count.
            std::memcpy(target->pvData, source->pvData, static_cast<std::size_t>(source->cbElements) * count);
            break;
    }
    if (FAILED(result)) {
        SafeArrayDestroy(target);
        return result;
    }
    *copy = target;
    return S_OK;
}

}  // namespace corvex::standin
