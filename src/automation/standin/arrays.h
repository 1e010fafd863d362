// What the array functions share with each other and with the variant
// functions. Only one-dimensional arrays made by SafeArrayCreateVector are
// handled. Thread: an array is used by one thread at a time, as on Windows.
#pragma once
#include "corvex/com.h"

namespace corvex::standin {

// Bytes per element of an element type SafeArrayCreateVector accepts; 0 for
// any other type.
ULONG ArrayElementSize(VARTYPE type);

// Releases what every element owns (texts, variants, interfaces) and zeroes
// the elements. The array itself stays.
void ClearArrayElements(SAFEARRAY* array);

// A new array of the same type and bounds holding deep copies of the
// elements (texts and variants copied, interfaces AddRef'ed). On failure
// *copy is null and nothing leaks: E_OUTOFMEMORY, or E_INVALIDARG for an
// array of an unknown type.
HRESULT CopyArray(SAFEARRAY* source, SAFEARRAY** copy);

}  // namespace corvex::standin
