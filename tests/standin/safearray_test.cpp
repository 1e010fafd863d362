#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "corvex/com.h"
#include "fake_objects.h"

namespace corvex::standin::test {
namespace {

template <typename T>
T ReadAt(const void* base, std::ptrdiff_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

TEST(SafeArrayLayout, DescriptorAndElementTypeSitWhereWindowsPutsThem) {
    const struct {
        VARTYPE type;
        ULONG size;
        USHORT features;
    } cases[] = {
        {VT_UI1, 1, FADF_HAVEVARTYPE},  {VT_I1, 1, FADF_HAVEVARTYPE},   {VT_I2, 2, FADF_HAVEVARTYPE},
        {VT_UI2, 2, FADF_HAVEVARTYPE},  {VT_BOOL, 2, FADF_HAVEVARTYPE}, {VT_I4, 4, FADF_HAVEVARTYPE},
        {VT_UI4, 4, FADF_HAVEVARTYPE},  {VT_INT, 4, FADF_HAVEVARTYPE},  {VT_UINT, 4, FADF_HAVEVARTYPE},
        {VT_R4, 4, FADF_HAVEVARTYPE},   {VT_I8, 8, FADF_HAVEVARTYPE},   {VT_UI8, 8, FADF_HAVEVARTYPE},
        {VT_R8, 8, FADF_HAVEVARTYPE},   {VT_BSTR, 8, FADF_HAVEVARTYPE | FADF_BSTR},
        {VT_VARIANT, 24, FADF_HAVEVARTYPE | FADF_VARIANT},
        {VT_UNKNOWN, 8, FADF_HAVEIID | FADF_UNKNOWN},  {VT_DISPATCH, 8, FADF_HAVEIID | FADF_DISPATCH},
    };
    for (const auto& c : cases) {
        SAFEARRAY* array = SafeArrayCreateVector(c.type, -2, 5);
        ASSERT_NE(array, nullptr) << c.type;
        EXPECT_EQ(ReadAt<std::uint16_t>(array, 0), 1) << "cDims";
        // Every vector has FADF_CREATEVECTOR on top of the flags for its element type.
        EXPECT_EQ(ReadAt<std::uint16_t>(array, 2), c.features | FADF_CREATEVECTOR) << c.type;
        // The table's sizes assume 8-byte pointers for BSTR and interface elements and a 24-byte
        // VARIANT.
        EXPECT_EQ(ReadAt<std::uint32_t>(array, 4), c.size) << c.type;
        EXPECT_EQ(ReadAt<std::uint32_t>(array, 8), 0u) << "cLocks";
        EXPECT_EQ(ReadAt<std::uint32_t>(array, 24), 5u) << "cElements";
        EXPECT_EQ(ReadAt<std::int32_t>(array, 28), -2) << "lLbound";
        if (c.features & FADF_HAVEVARTYPE) {
            EXPECT_EQ(ReadAt<std::uint32_t>(array, -4), c.type);
        } else {
            // Interface arrays carry an IID in front of the descriptor in place of a VARTYPE, yet
            // SafeArrayGetVartype must still report VT_UNKNOWN or VT_DISPATCH.
            const IID expected = c.type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
            EXPECT_EQ(ReadAt<IID>(array, -16), expected);
        }
        VARTYPE type = 0;
        EXPECT_EQ(SafeArrayGetVartype(array, &type), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(SafeArrayGetElemsize(array), c.size);
        EXPECT_EQ(SafeArrayGetDim(array), 1u);
        // Reads pvData from offset 16; every byte of the 5 elements must start as zero.
        const auto* data = ReadAt<const unsigned char*>(array, 16);
        for (ULONG i = 0; i < 5 * c.size; ++i) ASSERT_EQ(data[i], 0) << c.type;
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

TEST(SafeArrayCreateVector, RefusesTypesItCannotHold) {
    // VT_EMPTY, VT_NULL, the array and by-reference forms, and the raw value 15 must each give
    // null.
    const VARTYPE cases[] = {VT_EMPTY, VT_NULL, VT_ARRAY | VT_I4, VT_BYREF | VT_I4, 15};
    for (VARTYPE type : cases)
        EXPECT_EQ(SafeArrayCreateVector(type, 0, 1), nullptr) << type;
}

TEST(SafeArrayCreateVector, RefusesSizesAndBoundsThatOverflow) {
    // 0xFFFFFFFF elements of 24 bytes exceed 32 bits.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
    // 0x20000000 elements of 8 bytes need exactly 0x100000000 bytes, one past the 32-bit range.
    EXPECT_EQ(SafeArrayCreateVector(VT_I8, 0, 0x20000000u), nullptr);
    // A lower bound of INT32_MAX with 2 elements would put the upper bound at INT32_MAX + 1.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MAX, 2), nullptr);
    // A lower bound of INT32_MIN with no elements would put the upper bound at INT32_MIN − 1.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, INT32_MIN, 0), nullptr);
}

TEST(SafeArrayBounds, UpperBoundIsLowerPlusCountMinusOne) {
    // Traced through lower + count − 1: {0, 0} gives −1, {−5, 3} gives −3, and one element at
    // either extreme keeps the upper bound equal to the lower.
    const struct {
        LONG lower;
        ULONG count;
        LONG upper;
    } cases[] = {{0, 0, -1}, {0, 4, 3}, {1, 1, 1}, {-5, 3, -3}, {INT32_MAX, 1, INT32_MAX}, {INT32_MIN, 1, INT32_MIN}};
    for (const auto& c : cases) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
        ASSERT_NE(array, nullptr) << c.lower << " " << c.count;
        LONG lower = 0, upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        SafeArrayDestroy(array);
    }
}

TEST(SafeArrayBounds, BadDimensionsAndMissingArgumentsGiveWindowsCodes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    LONG bound = 77;
    // Dimensions count from 1, so 0 and 2 are out of range for a vector; bound must keep 77 after
    // the failed calls.
    for (UINT dimension : {0u, 2u}) {
        EXPECT_EQ(SafeArrayGetLBound(array, dimension, &bound), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetUBound(array, dimension, &bound), DISP_E_BADINDEX);
    }
    EXPECT_EQ(bound, 77);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, nullptr), E_INVALIDARG);
    VARTYPE type;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &type), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
    void* data;
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
    // Destroying null is not an error.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    SafeArrayDestroy(array);
}

TEST(SafeArrayLocks, DestroyIsRefusedUntilEveryAccessIsUndone) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &first), S_OK);
    ASSERT_EQ(SafeArrayAccessData(array, &second), S_OK);
    // Each access returns the same pvData and raises cLocks by one.
    EXPECT_EQ(first, array->pvData);
    EXPECT_EQ(second, array->pvData);
    EXPECT_EQ(array->cLocks, 2u);
    // A text is stored in the slot, so the final destroy finds a BSTR to deal with.
    static_cast<BSTR*>(first)[0] = SysAllocString(u"held");
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    // A third undo with the count already at 0 fails with E_UNEXPECTED and leaves the count at 0.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayLocks, CountStopsAtSixteenBits) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 1);
    void* data;
    // 65535 accesses succeed; the 65536th is refused, and the count stays at 0xFFFF.
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(SafeArrayAccessData(array, &data), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 0xFFFFu);
    // The count is reset by hand so that destroy is not refused as locked.
    array->cLocks = 0;
    SafeArrayDestroy(array);
}

TEST(SafeArrayDestroy, ReleasesInterfacesHeldDirectlyAndInVariants) {
    CountedUnknown direct;
    CountedDispatch inVariant;
    SAFEARRAY* interfaces = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    // The slot takes the object's only reference without AddRef. Destroy releases it to 0, and
    // because the Counted fakes never delete, that count can still be read.
    static_cast<IUnknown**>(interfaces->pvData)[0] = &direct;
    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    auto* items = static_cast<VARIANT*>(variants->pvData);
    items[0].vt = VT_DISPATCH;
    items[0].pdispVal = &inVariant;
    items[1].vt = VT_BSTR;
    items[1].bstrVal = SysAllocString(u"freed with the array");
    EXPECT_EQ(SafeArrayDestroy(interfaces), S_OK);
    EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
    EXPECT_EQ(direct.references, 0u);
    EXPECT_EQ(inVariant.references, 0u);
}

}  // namespace
}  // namespace corvex::standin::test
