// One-dimensional arrays in one block, laid out as Windows lays out a vector:
//   [16 bytes: interface IID, or the VARTYPE in the last 4][SAFEARRAY][data]
// Hosts that read the element type the way Windows stores it (4 bytes in front
// of the descriptor, or the IID 16 bytes in front) find it there.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "automation/standin/arrays.h"

namespace corvex::standin {
namespace {

// Room in front of the descriptor: the 16-byte IID for interface arrays, or the VARTYPE as 4 bytes
// at its end for all others.
constexpr std::size_t kFrontBytes = 16;
// Windows counted locks in 16 bits; more is a host that forgot to unlock.
constexpr ULONG kMaxLocks = 0xFFFF;
// Array sizes are counted in 32 bits by hosts that read cbElements * cElements.
constexpr std::uint64_t kMaxDataBytes = UINT32_MAX;

// The start of the allocated block; std::free must receive this pointer, not the descriptor.
unsigned char* Front(SAFEARRAY* array) { return reinterpret_cast<unsigned char*>(array) - kFrontBytes; }

// Interface types get FADF_HAVEIID and no stored VARTYPE, so SafeArrayGetVartype finds them
// through FADF_DISPATCH or FADF_UNKNOWN instead.
USHORT FeaturesFor(VARTYPE type) {
    switch (type) {
        case VT_BSTR: return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT: return FADF_HAVEVARTYPE | FADF_VARIANT;
        case VT_UNKNOWN: return FADF_HAVEIID | FADF_UNKNOWN;
        case VT_DISPATCH: return FADF_HAVEIID | FADF_DISPATCH;
        default: return FADF_HAVEVARTYPE;
    }
}

void WriteElementType(SAFEARRAY* array, VARTYPE type) {
    if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        const IID& iid = type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
        std::memcpy(Front(array), &iid, sizeof iid);
    } else {
        // Widened to 4 bytes: VT_I4 is stored as a 32-bit value in bytes 12 to 15 of the front
        // area.
        const std::uint32_t wide = type;
        std::memcpy(Front(array) + kFrontBytes - sizeof wide, &wide, sizeof wide);
    }
}

bool BoundsFit(LONG lowerBound, ULONG count) {
    // Summed in 64 bits so nothing wraps: lower bound 0 with count 0 gives -1 and fits, while
    // lower bound INT32_MAX with count 2 gives INT32_MAX + 1 and is refused.
    const std::int64_t upper = static_cast<std::int64_t>(lowerBound) + count - 1;
    return upper >= INT32_MIN && upper <= INT32_MAX;
}

template <typename Element, typename Release>
void ReleaseEach(SAFEARRAY* array, Release release) {
    // Reads pvData as cElements values of Element.
    auto* elements = static_cast<Element*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) release(elements[i]);
}

}  // namespace

// Zero is how SafeArrayCreateVector refuses a type.
ULONG ArrayElementSize(VARTYPE type) {
    switch (type) {
        case VT_UI1: case VT_I1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: return 4;
        case VT_I8: case VT_UI8: case VT_R8: return 8;
        case VT_BSTR: return sizeof(BSTR);
        case VT_UNKNOWN: case VT_DISPATCH: return sizeof(IUnknown*);
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

void ClearArrayElements(SAFEARRAY* array) {
    VARTYPE type = VT_EMPTY;
    // An array whose type cannot be found is left untouched, not even zeroed.
    if (FAILED(SafeArrayGetVartype(array, &type))) return;
    switch (type) {
        case VT_BSTR: ReleaseEach<BSTR>(array, [](BSTR text) { SysFreeString(text); }); break;
        case VT_VARIANT: ReleaseEach<VARIANT>(array, [](VARIANT& value) { VariantClear(&value); }); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            ReleaseEach<IUnknown*>(array, [](IUnknown* object) {
                if (object != nullptr) object->Release();
            });
            break;
        default: break;
    }
    // Zeroing after the release leaves no freed pointers behind; creation kept this product at
    // most UINT32_MAX.
    std::memset(array->pvData, 0, static_cast<std::size_t>(array->cbElements) * array->rgsabound[0].cElements);
}

}  // namespace corvex::standin

using namespace corvex::standin;

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    const ULONG elementSize = ArrayElementSize(type);
    if (elementSize == 0 || !BoundsFit(lowerBound, count)) return nullptr;
    // Computed in 64 bits: VT_I4 with 3 elements gives 12 data bytes, in a block of 16 +
    // sizeof(SAFEARRAY) + 12 bytes.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(elementSize) * count;
    if (dataBytes > kMaxDataBytes) return nullptr;
    auto* block = static_cast<unsigned char*>(
        std::calloc(1, kFrontBytes + sizeof(SAFEARRAY) + static_cast<std::size_t>(dataBytes)));
    if (block == nullptr) return nullptr;
    auto* array = reinterpret_cast<SAFEARRAY*>(block + kFrontBytes);
    array->cDims = 1;
    array->fFeatures = FeaturesFor(type) | FADF_CREATEVECTOR;
    array->cbElements = elementSize;
    // Data follows the descriptor in the same block, so the single free in SafeArrayDestroy
    // releases everything.
    array->pvData = block + kFrontBytes + sizeof(SAFEARRAY);
    array->rgsabound[0] = {count, lowerBound};
    WriteElementType(array, type);
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    // A locked array is refused whole: nothing is cleared or freed.
    if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    ClearArrayElements(array);
    std::free(Front(array));
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    // Each successful access adds a lock that SafeArrayUnaccessData must remove before
    // SafeArrayDestroy will free the array.
    if (array->cLocks >= kMaxLocks) return E_UNEXPECTED;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    // Arrays made here have cDims 1, so 1 is the only dimension accepted.
    if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
    // Creation made sure this fits a LONG (an empty array at 0 gives -1).
    *bound = static_cast<LONG>(static_cast<std::int64_t>(array->rgsabound[0].lLbound) +
                               array->rgsabound[0].cElements - 1);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) { return array == nullptr ? 0 : array->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* array) { return array == nullptr ? 0 : array->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* type) {
    if (array == nullptr || type == nullptr) return E_INVALIDARG;
    // Arrays made here carry FADF_HAVEVARTYPE unless they hold interfaces; those interface arrays
    // are told apart by the FADF_DISPATCH and FADF_UNKNOWN flags below.
    if (array->fFeatures & FADF_HAVEVARTYPE) {
        std::uint32_t stored;
        std::memcpy(&stored, Front(array) + kFrontBytes - sizeof stored,
                    sizeof stored);
        *type = static_cast<VARTYPE>(stored);
    } else if (array->fFeatures & FADF_DISPATCH) {
        *type = VT_DISPATCH;
    } else if (array->fFeatures & FADF_UNKNOWN) {
        *type = VT_UNKNOWN;
    } else if (array->fFeatures & FADF_BSTR) {
        *type = VT_BSTR;
    } else if (array->fFeatures & FADF_VARIANT) {
        *type = VT_VARIANT;
    } else {
        // Also reached by ClearArrayElements, which then leaves the elements as they are.
        return DISP_E_BADVARTYPE;
    }
    return S_OK;
}
