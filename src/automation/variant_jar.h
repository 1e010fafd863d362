// Byte arrays across the boundary: a VARIANT holding a one-dimensional
// SAFEARRAY of one-byte elements, lower bound 0, to and from a TJar.
#pragma once
#include "corvex/com.h"
#include "foundation/jar.h"

namespace corvex {

class CSockLib;

// Stores a new VT_UI1 array with the jar's bytes in value, freeing what value
// held before; an empty jar gives an array of no elements. Throws
// std::bad_alloc when the array cannot be made (value is then unchanged).
void JarToVariant(const TJar& jar, VARIANT* value);

// Takes the bytes of a one-dimensional array of one-byte elements (VT_UI1 or
// VT_I1), by value or through one reference level (VT_BYREF | VT_VARIANT, or
// VT_BYREF | VT_ARRAY). Anything else, or a null array, is refused with false
// and jar unchanged: taking "the first bytes" of another element type would
// send pointers or padding to a peer. value is never changed.
bool VariantToJar(const VARIANT* value, TJar& jar);

// Replace the array in value (or in the variable it refers to) by its
// compressed / decompressed form. False, with value untouched, when value
// holds no byte array or the bytes do not (de)compress.
bool CompressVariant(CSockLib& library, VARIANT* value);
bool DecompressVariant(CSockLib& library, VARIANT* value);

}  // namespace corvex
