// Byte arrays across the boundary: only a one-dimensional array of one-byte
// elements becomes bytes; anything else is refused and left as it was.
#include <gtest/gtest.h>

#include "automation/variant_jar.h"
#include "library/sock_lib.h"

namespace corvex {
namespace {

VARIANT ByteArray(std::initializer_list<std::uint8_t> bytes, VARTYPE type = VT_UI1) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | type;
    v.parray = SafeArrayCreateVector(type, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(data));
    SafeArrayUnaccessData(v.parray);
    return v;
}

TEST(VariantJar, AnEmptyJarBecomesAnArrayOfNoElementsAndBack) {
    VARIANT v;
    VariantInit(&v);
    JarToVariant(TJar(), &v);
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    LONG upper = 0;
    SafeArrayGetUBound(v.parray, 1, &upper);
    EXPECT_EQ(upper, -1);
    TJar jar(std::string_view("stale"));
    EXPECT_TRUE(VariantToJar(&v, jar));
    EXPECT_TRUE(jar.empty());
    VariantClear(&v);
}

TEST(VariantJar, ByteArraysAreTakenByValueAndThroughOneReference) {
    VARIANT array = ByteArray({1, 2, 3});
    // Both reference VARIANTs only borrow `array`, so they are neither initialised nor cleared;
    // only `array` and `signedBytes` are freed at the end.
    VARIANT reference;
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &array;
    VARIANT arrayReference;
    // This form holds the address of the SAFEARRAY pointer itself rather than of a VARIANT, and it
    // still yields the same three bytes.
    arrayReference.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    arrayReference.pparray = &array.parray;
    VARIANT signedBytes = ByteArray({4}, VT_I1);
    for (const VARIANT* value : {&array, &reference, &arrayReference}) {
        TJar jar;
        EXPECT_TRUE(VariantToJar(value, jar)) << value->vt;
        EXPECT_EQ(jar, TJar(std::string_view("\x01\x02\x03")));
    }
    TJar jar;
    // VT_I1 elements are also one byte wide, so the signed array is accepted; only the success is
    // checked, not the contents.
    EXPECT_TRUE(VariantToJar(&signedBytes, jar));
    VariantClear(&array);
    VariantClear(&signedBytes);
}

TEST(VariantJar, AnythingButAOneByteArrayIsRefusedAndTheJarKept) {
    VARIANT integer;
    VariantInit(&integer);
    integer.vt = VT_I4;
    integer.lVal = 7;
    VARIANT longs;
    VariantInit(&longs);
    longs.vt = VT_ARRAY | VT_I4;
    longs.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT nullArray;
    VariantInit(&nullArray);
    nullArray.vt = VT_ARRAY | VT_UI1;
    nullArray.parray = nullptr;
    VARIANT nullReference;
    nullReference.vt = VT_BYREF | VT_VARIANT;
    nullReference.pvarVal = nullptr;
    VARIANT twoLevels;
    twoLevels.vt = VT_BYREF | VT_VARIANT;
    VARIANT middle;
    middle.vt = VT_BYREF | VT_VARIANT;
    VARIANT bytes = ByteArray({9});
    middle.pvarVal = &bytes;
    twoLevels.pvarVal = &middle;
    // Each entry is refused for its own reason: not an array, four-byte elements, a null array, a
    // reference to nothing, a reference to a reference (only one level is followed), and a null
    // VARIANT pointer. In every case the jar must still read "kept".
    const VARIANT* refused[] = {&integer, &longs, &nullArray, &nullReference, &twoLevels, nullptr};
    for (const VARIANT* value : refused) {
        TJar jar(std::string_view("kept"));
        EXPECT_FALSE(VariantToJar(value, jar));
        EXPECT_EQ(jar, TJar(std::string_view("kept")));
    }
    // Only `longs` and `bytes` own arrays; the remaining values own nothing that needs freeing.
    VariantClear(&longs);
    VariantClear(&bytes);
}

TEST(VariantJar, CompressionReplacesTheArrayAndFailureLeavesTheValueAlone) {
    CSockLib library;
    VARIANT value = ByteArray({'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a',
                               'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'b'});
    // Remembered so the test can show that compression puts a new array into the referenced
    // VARIANT instead of rewriting the old one in place.
    SAFEARRAY* original = value.parray;
    VARIANT reference;
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &value;
    ASSERT_TRUE(CompressVariant(library, &reference));
    EXPECT_NE(value.parray, original);
    ASSERT_TRUE(DecompressVariant(library, &reference));
    TJar jar;
    ASSERT_TRUE(VariantToJar(&value, jar));
    // 30 'a' bytes and one 'b' make 31, so the 'b' sits at index 30 after the round trip.
    EXPECT_EQ(jar.size(), 31u);
    EXPECT_EQ(jar[30], 'b');

    // Five bytes that are expected not to decode; the failed call must leave the very same array
    // pointer in place.
    VARIANT garbage = ByteArray({1, 2, 3, 4, 5});
    SAFEARRAY* kept = garbage.parray;
    EXPECT_FALSE(DecompressVariant(library, &garbage));
    EXPECT_EQ(garbage.parray, kept);
    VARIANT text;
    VariantInit(&text);
    // A VT_EMPTY value holds no byte array, so compression fails and the type stays VT_EMPTY.
    EXPECT_FALSE(CompressVariant(library, &text));
    EXPECT_EQ(text.vt, VT_EMPTY);
    VariantClear(&value);
    VariantClear(&garbage);
}

}  // namespace
}  // namespace corvex
