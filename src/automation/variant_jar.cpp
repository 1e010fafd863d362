/*
 * Converts between byte jars and VARIANTs holding byte arrays, and compresses or decompresses such
 * an array in place. VariantToJar locates the array with ByteArrayOf and copies its bytes out
 * while the data is accessed. JarToVariant and ReplaceArray store a fresh VT_UI1 array built by
 * NewByteArray. CompressVariant and DecompressVariant read the bytes and transform the jar through
 * CSockLib. Only when both steps succeed do they write the result back where the array was found:
 * in the variant itself or in the array variable it refers to.
 */
#include "automation/variant_jar.h"

#include <cstring>
#include <new>

#include "automation/arguments.h"
#include "library/sock_lib.h"

namespace corvex {
namespace {

// A size above 32 bits cannot be a ULONG element count, so it is reported as an allocation
// failure. If the data cannot be accessed, the array is destroyed before throwing, so nothing is
// left behind.
SAFEARRAY* NewByteArray(const TJar& jar) {
    if (jar.size() > 0xFFFFFFFFu) throw std::bad_alloc();
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(jar.size()));
    if (array == nullptr) throw std::bad_alloc();
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        throw std::bad_alloc();
    }
    if (!jar.empty()) std::memcpy(data, jar.data(), jar.size());
    SafeArrayUnaccessData(array);
    return array;
}

bool IsByteElement(VARTYPE type) { return type == VT_UI1 || type == VT_I1; }

// The array a value holds, through at most one reference level; null when it
// holds no one-byte array.
SAFEARRAY* ByteArrayOf(const VARIANT* value) {
    if (value == nullptr) return nullptr;
    const VARIANT* held = automation::Referenced(*value);
    if (held == nullptr) return nullptr;
    const VARTYPE type = held->vt;
    SAFEARRAY* array = nullptr;
    // A by-value array is taken directly. A by-reference array is read through pparray, which must
    // not be null.
    if ((type & ~VT_TYPEMASK) == VT_ARRAY && IsByteElement(type & VT_TYPEMASK)) array = held->parray;
    if ((type & ~VT_TYPEMASK) == (VT_ARRAY | VT_BYREF) && IsByteElement(type & VT_TYPEMASK) && held->pparray != nullptr)
        array = *held->pparray;
    // The element size is checked on the array itself, so a byte vartype on an array of wider
    // elements is still refused.
    if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return nullptr;
    return array;
}

// Replaces the array a value holds (VariantToJar found one there).
void ReplaceArray(VARIANT* value, const TJar& jar) {
    VARIANT* held = automation::Referenced(*value);
    // A by-value array goes through JarToVariant, which clears the old one. By reference, the new
    // array is built first, so a throw leaves the caller's variable holding its old array.
    if ((held->vt & VT_BYREF) == 0) {
        JarToVariant(jar, held);
        return;
    }
    SAFEARRAY* array = NewByteArray(jar);
    SafeArrayDestroy(*held->pparray);
    *held->pparray = array;
}

}  // namespace

void JarToVariant(const TJar& jar, VARIANT* value) {
    SAFEARRAY* array = NewByteArray(jar);
    VariantClear(value);
    value->vt = VT_ARRAY | VT_UI1;
    value->parray = array;
}

bool VariantToJar(const VARIANT* value, TJar& jar) {
    SAFEARRAY* array = ByteArrayOf(value);
    if (array == nullptr) return false;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) return false;
    // Computed in 64 bits, so an empty array (upper = lower - 1) gives 0. For example, lower 0 and
    // upper 9 give 10.
    const auto count = static_cast<std::size_t>(static_cast<std::int64_t>(upper) - lower + 1);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return false;
    jar = TJar(static_cast<const std::uint8_t*>(data), count);
    SafeArrayUnaccessData(array);
    return true;
}

bool CompressVariant(CSockLib& library, VARIANT* value) {
    TJar jar;
    if (!VariantToJar(value, jar) || !library.CompressData(jar)) return false;
    ReplaceArray(value, jar);
    return true;
}

bool DecompressVariant(CSockLib& library, VARIANT* value) {
    TJar jar;
    if (!VariantToJar(value, jar) || !library.DecompressData(jar)) return false;
    ReplaceArray(value, jar);
    return true;
}

}  // namespace corvex
