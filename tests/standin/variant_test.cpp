#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "corvex/com.h"
#include "fake_objects.h"

namespace corvex::standin::test {
namespace {

template <typename T>
T ReadAt(const void* base, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

// Reads by SysStringLen so embedded zeros stay, and null gives empty text.
std::u16string TextOf(BSTR text) { return std::u16string(text, SysStringLen(text)); }

VARIANT Text(const std::u16string& text) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // The variant owns the new BSTR, so the caller must clear it.
    value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return value;
}

SAFEARRAY* TextArray(std::initializer_list<std::u16string> texts) {
    // Slots are filled in order, and the array owns every text placed in it.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
    auto* slots = static_cast<BSTR*>(array->pvData);
    for (const std::u16string& text : texts) *slots++ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return array;
}

TEST(VariantLayout, TypeAtZeroValueAtEightAsAForeignHostReadsIt) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(ReadAt<std::uint16_t>(&value, 0), VT_EMPTY);
    value.vt = VT_I4;
    value.lVal = 0x11223344;
    // VT_I4 is 3 in the 16-bit type word.
    EXPECT_EQ(ReadAt<std::uint16_t>(&value, 0), 3);
    EXPECT_EQ(ReadAt<std::int32_t>(&value, 8), 0x11223344);

    // A byte array inside a variant, found by offsets alone: the array pointer
    // at 8, then pvData at 16, cElements at 24 and lLbound at 28 of the array.
    value.vt = VT_ARRAY | VT_UI1;
    value.parray = SafeArrayCreateVector(VT_UI1, 1, 3);
    static_cast<BYTE*>(value.parray->pvData)[2] = 0xAB;
    const auto* array = ReadAt<const unsigned char*>(&value, 8);
    // 0x2011 is VT_ARRAY (0x2000) combined with VT_UI1 (0x11).
    EXPECT_EQ(ReadAt<std::uint16_t>(&value, 0), 0x2011);
    EXPECT_EQ(ReadAt<std::uint32_t>(array, 24), 3u);
    EXPECT_EQ(ReadAt<std::int32_t>(array, 28), 1);
    EXPECT_EQ(ReadAt<const unsigned char*>(array, 16)[2], 0xAB);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST(VariantClear, ReleasesTheInterfaceItHoldsAndNothingElse) {
    CountedUnknown unknown;
    CountedDispatch dispatch;
    VARIANT value;
    value.vt = VT_UNKNOWN;
    value.punkVal = &unknown;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // The clear released the single reference and set vt to VT_EMPTY.
    EXPECT_EQ(unknown.references, 0u);

    value.vt = VT_DISPATCH;
    value.pdispVal = &dispatch;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(dispatch.references, 0u);

    value.vt = VT_UNKNOWN;
    // A null interface pointer must clear without error.
    value.punkVal = nullptr;
    EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST(VariantClear, ByReferenceLeavesTheTargetAlone) {
    CountedUnknown unknown;
    IUnknown* held = &unknown;
    BSTR text = SysAllocString(u"kept");
    VARIANT inner = Text(u"inner");
    SAFEARRAY* array = TextArray({u"x"});
    // A by-reference variant holds only an address, so clearing must free or release nothing. The
    // checks below find the text, the reference count, the inner text and the array element all
    // intact.
    const struct {
        VARTYPE vt;
        void* target;
    } cases[] = {{VT_BYREF | VT_BSTR, &text},
                 {VT_BYREF | VT_UNKNOWN, &held},
                 {VT_BYREF | VT_VARIANT, &inner},
                 {VT_BYREF | VT_ARRAY | VT_BSTR, &array}};
    for (const auto& c : cases) {
        VARIANT value;
        value.vt = c.vt;
        value.byref = c.target;
        EXPECT_EQ(VariantClear(&value), S_OK) << c.vt;
        EXPECT_EQ(value.vt, VT_EMPTY);
    }
    EXPECT_EQ(TextOf(text), u"kept");
    EXPECT_EQ(unknown.references, 1u);
    EXPECT_EQ(TextOf(inner.bstrVal), u"inner");
    EXPECT_EQ(TextOf(static_cast<BSTR*>(array->pvData)[0]), u"x");
    SysFreeString(text);
    VariantClear(&inner);
    SafeArrayDestroy(array);
}

TEST(VariantClear, UnknownTypesAreRefusedAndLeftUntouched) {
    // VT_VARIANT without VT_BYREF, the raw values 15, 24 and 0x0FFF, unknown high flag bits, and
    // by-reference or array forms of VT_EMPTY or VT_NULL must all be refused.
    const VARTYPE cases[] = {VT_VARIANT,          15,                 24 /* void */,      0x0FFF,
                             0x1000 | VT_I4,      0x8000 | VT_I4,     VT_BYREF | VT_EMPTY, VT_BYREF | VT_NULL,
                             VT_ARRAY | VT_EMPTY};
    for (VARTYPE vt : cases) {
        VARIANT value;
        value.vt = vt;
        value.llVal = 0x1234;
        EXPECT_EQ(VariantClear(&value), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(value.vt, vt);
        // A refusal leaves both the type and the value bits as they were, and VariantCopy from
        // such a source leaves the destination VT_EMPTY.
        EXPECT_EQ(value.llVal, 0x1234);
        VARIANT copy;
        VariantInit(&copy);
        EXPECT_EQ(VariantCopy(&copy, &value), DISP_E_BADVARTYPE) << vt;
        EXPECT_EQ(copy.vt, VT_EMPTY);
    }
}

TEST(VariantClear, ALockedArrayIsRefusedAndKept) {
    VARIANT value;
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = TextArray({u"a"});
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(value.parray, &data), S_OK);
    // While the array is locked the clear is refused and the variant still holds the array, so
    // after unlocking the clear succeeds.
    EXPECT_EQ(VariantClear(&value), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(value.vt, VT_ARRAY | VT_BSTR);
    SafeArrayUnaccessData(value.parray);
    EXPECT_EQ(VariantClear(&value), S_OK);
}

TEST(VariantCopy, PlainValuesCopyAllTheirBytes) {
    const struct {
        VARTYPE vt;
        LONGLONG bits;
    } cases[] = {{VT_EMPTY, 0},           {VT_NULL, 0},       {VT_I2, -2},          {VT_I4, -40000},
                 {VT_R4, 0x3F800000},     {VT_R8, 0x4000000000000000}, {VT_CY, 123456789},
                 {VT_DATE, 0x40E0000000000000}, {VT_ERROR, 0x80020004}, {VT_BOOL, VARIANT_TRUE},
                 {VT_I1, -1},             {VT_UI1, 255},      {VT_UI2, 65535},     {VT_UI4, 0xFFFFFFFF},
                 {VT_I8, INT64_MIN},      {VT_UI8, -1},       {VT_INT, -7},        {VT_UINT, 7}};
    for (const auto& c : cases) {
        VARIANT source, copy;
        source.vt = c.vt;
        // All 8 value bytes are set through llVal, so the llVal comparison checks that the copy
        // moves the whole value word whatever the type's width. VT_I2 with −2, for example, fills
        // all eight bytes.
        source.llVal = c.bits;
        VariantInit(&copy);
        EXPECT_EQ(VariantCopy(&copy, &source), S_OK) << c.vt;
        EXPECT_EQ(copy.vt, c.vt);
        EXPECT_EQ(copy.llVal, c.bits);
    }
}

TEST(VariantCopy, TextIsCopiedNotSharedWithItsZerosInside) {
    VARIANT source = Text(std::u16string(u"a\0b", 3));
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    // A different pointer shows a new allocation; after the source is cleared, the copy still
    // reads all three units.
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    VariantClear(&source);
    EXPECT_EQ(TextOf(copy.bstrVal), std::u16string(u"a\0b", 3));
    VariantClear(&copy);

    source.vt = VT_BSTR;
    // A null BSTR copies as null, and vt stays VT_BSTR.
    source.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_EQ(copy.bstrVal, nullptr);
}

TEST(VariantCopy, InterfacesAreSharedWithOneMoreReference) {
    CountedDispatch dispatch;
    VARIANT source, copy;
    source.vt = VT_DISPATCH;
    source.pdispVal = &dispatch;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.pdispVal, &dispatch);
    // The copy adds one reference, 1 → 2, and clearing the copy brings it back to 1.
    EXPECT_EQ(dispatch.references, 2u);
    VariantClear(&copy);
    EXPECT_EQ(dispatch.references, 1u);
}

TEST(VariantCopy, ClearsTheDestinationFirst) {
    CountedUnknown old;
    VARIANT destination, source = Text(u"new");
    destination.vt = VT_UNKNOWN;
    destination.punkVal = &old;
    // The destination's old interface is released to 0 before the text is copied in.
    ASSERT_EQ(VariantCopy(&destination, &source), S_OK);
    EXPECT_EQ(old.references, 0u);
    EXPECT_EQ(TextOf(destination.bstrVal), u"new");
    VariantClear(&destination);
    VariantClear(&source);
}

TEST(VariantCopy, ByReferenceCopiesThePointerOnly) {
    BSTR text = SysAllocString(u"target");
    VARIANT source, copy;
    source.vt = VT_BYREF | VT_BSTR;
    source.pbstrVal = &text;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    // Only the pointer is copied, so clearing the copy leaves the target text intact.
    EXPECT_EQ(copy.pbstrVal, &text);
    VariantClear(&copy);
    EXPECT_EQ(TextOf(text), u"target");
    SysFreeString(text);
}

// A variant array holding a text, an interface and a nested array of texts:
// the copy must own its own texts and arrays and survive the source.
TEST(VariantCopy, NestedArraysOfTextsAndVariantsAreCopiedDeeply) {
    CountedUnknown unknown;
    VARIANT source;
    source.vt = VT_ARRAY | VT_VARIANT;
    source.parray = SafeArrayCreateVector(VT_VARIANT, -1, 3);
    auto* items = static_cast<VARIANT*>(source.parray->pvData);
    items[0] = Text(u"first");
    items[1].vt = VT_UNKNOWN;
    items[1].punkVal = &unknown;
    items[2].vt = VT_ARRAY | VT_BSTR;
    items[2].parray = TextArray({u"x", u"", u"z"});

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    // The interface inside the variant array gains the copy's reference, so its count is 2.
    EXPECT_EQ(unknown.references, 2u);
    ASSERT_NE(copy.parray, source.parray);
    const auto* copied = static_cast<VARIANT*>(copy.parray->pvData);
    EXPECT_NE(copied[0].bstrVal, items[0].bstrVal);
    EXPECT_NE(copied[2].parray, items[2].parray);
    // Every level must be distinct in the copy: the outer array, the text in item 0, the nested
    // array, and the texts inside it.
    EXPECT_NE(static_cast<BSTR*>(copied[2].parray->pvData)[0], static_cast<BSTR*>(items[2].parray->pvData)[0]);

    EXPECT_EQ(VariantClear(&source), S_OK);
    // Clearing the source releases only its own reference, and the copy's remains.
    EXPECT_EQ(unknown.references, 1u);
    LONG lower = 0;
    SafeArrayGetLBound(copy.parray, 1, &lower);
    // The copy keeps the source's lower bound of −1.
    EXPECT_EQ(lower, -1);
    EXPECT_EQ(TextOf(copied[0].bstrVal), u"first");
    EXPECT_EQ(copied[1].punkVal, &unknown);
    const auto* texts = static_cast<BSTR*>(copied[2].parray->pvData);
    EXPECT_EQ(TextOf(texts[0]), u"x");
    EXPECT_EQ(TextOf(texts[1]), u"");
    EXPECT_EQ(TextOf(texts[2]), u"z");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    // Clearing the copy releases the last reference.
    EXPECT_EQ(unknown.references, 0u);
}

}  // namespace
}  // namespace corvex::standin::test
