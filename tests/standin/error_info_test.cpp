/*
 * Tests the error object from CreateErrorInfo, written through ICreateErrorInfo and read through
 * IErrorInfo as one object. It also tests the per-thread slot that SetErrorInfo fills and
 * GetErrorInfo empties. CountOf reads reference counts to show that each call takes or gives up
 * exactly the references it should.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "corvex/com.h"

namespace {

std::u16string Take(BSTR text) {
    // Copies by SysStringLen so embedded zeros survive; a null BSTR has length 0 and gives empty
    // text.
    std::u16string kept(text, SysStringLen(text));
    SysFreeString(text);
    return kept;
}

// A filled error object, seen through IErrorInfo; the caller holds one reference.
IErrorInfo* MakeInfo(const char16_t* description) {
    ICreateErrorInfo* create = nullptr;
    EXPECT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    IErrorInfo* info = nullptr;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    // After QueryInterface the object has two references; releasing create leaves the caller
    // holding the one on info.
    create->Release();
    return info;
}

// AddRef followed by Release returns the count as it stood, without changing it: 2 becomes 3, then
// 2, and 2 is returned.
ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(ErrorInfo, WhatIsSetThroughOneFaceIsReadThroughTheOther) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    const GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    create->SetGUID(guid);
    create->SetSource(const_cast<LPOLESTR>(u"source"));
    create->SetDescription(const_cast<LPOLESTR>(u"what went wrong"));
    create->SetHelpContext(17);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    GUID read{};
    EXPECT_EQ(info->GetGUID(&read), S_OK);
    EXPECT_EQ(read, guid);
    BSTR text = nullptr;
    EXPECT_EQ(info->GetSource(&text), S_OK);
    EXPECT_EQ(Take(text), u"source");
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    EXPECT_EQ(Take(text), u"what went wrong");
    EXPECT_EQ(info->GetHelpFile(&text), S_OK);
    // The help file was never set, so GetHelpFile succeeds but gives null.
    EXPECT_EQ(text, nullptr) << "a text never set reads as null";
    DWORD context = 0;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 17u);
    info->Release();
    // A return of 0 from the last Release shows that no reference was left behind.
    EXPECT_EQ(create->Release(), 0u);
}

TEST(ErrorInfo, QueryInterfaceKeepsOneIdentityAndCountsReferences) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    IErrorInfo* info = nullptr;
    IUnknown* fromCreate = nullptr;
    IUnknown* fromInfo = nullptr;
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    ASSERT_EQ(create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromCreate)), S_OK);
    ASSERT_EQ(info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromInfo)), S_OK);
    EXPECT_EQ(fromCreate, fromInfo);
    ICreateErrorInfo* back = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_ICreateErrorInfo, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, create);
    // other starts non-null, so the failed QueryInterface can be seen writing null.
    void* other = &other;
    EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The count is five: create's own, plus info, fromCreate, fromInfo and back.
    EXPECT_EQ(CountOf(info), 5u);
    back->Release();
    fromInfo->Release();
    fromCreate->Release();
    info->Release();
    EXPECT_EQ(create->Release(), 0u);
}

TEST(ThreadErrorInfo, SetKeepsAReferenceAndGetHandsItOverOnce) {
    IErrorInfo* info = MakeInfo(u"first");
    ASSERT_EQ(SetErrorInfo(0, info), S_OK);
    // The slot holds its own reference next to the caller's, 1 + 1 = 2.
    EXPECT_EQ(CountOf(info), 2u);
    info->Release();

    IErrorInfo* taken = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
    EXPECT_EQ(taken, info);
    BSTR text = nullptr;
    taken->GetDescription(&text);
    EXPECT_EQ(Take(text), u"first");
    // GetErrorInfo hands over the slot's reference without adding one. After the caller's own was
    // released, only that taken reference remains, so the count is 1.
    EXPECT_EQ(CountOf(taken), 1u);
    taken->Release();

    // Pre-filled with a non-null value so the empty-slot call is seen to write null.
    taken = reinterpret_cast<IErrorInfo*>(&taken);
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    EXPECT_EQ(taken, nullptr);
}

TEST(ThreadErrorInfo, SettingAgainOrNullReleasesTheOldObject) {
    IErrorInfo* first = MakeInfo(u"first");
    IErrorInfo* second = MakeInfo(u"second");
    SetErrorInfo(0, first);
    SetErrorInfo(0, second);
    // Replacing first with second released the slot's reference on first, leaving only the
    // caller's.
    EXPECT_EQ(CountOf(first), 1u);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(CountOf(second), 1u);
    IErrorInfo* taken = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
    first->Release();
    second->Release();
}

TEST(ThreadErrorInfo, ReservedMustBeZero) {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ThreadErrorInfo, AnotherThreadSeesNothingAndKeepsItsOwn) {
    IErrorInfo* mine = MakeInfo(u"main thread");
    SetErrorInfo(0, mine);
    IErrorInfo* theirs = MakeInfo(u"other thread");
    HRESULT seenThere = E_FAIL;
    std::thread other([&] {
        IErrorInfo* found = nullptr;
        seenThere = GetErrorInfo(0, &found);
        SetErrorInfo(0, theirs);
    });
    other.join();
    EXPECT_EQ(seenThere, S_FALSE);
    // Only the test's reference on theirs remains, so the other thread's slot let go of its
    // reference when that thread ended.
    EXPECT_EQ(CountOf(theirs), 1u) << "the thread's end released its object";
    IErrorInfo* found = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &found), S_OK);
    EXPECT_EQ(found, mine);
    found->Release();
    mine->Release();
    theirs->Release();
}

}  // namespace
