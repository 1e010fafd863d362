// corvex.dll loaded directly, without the registry: what it exports, its
// class factory, the type information its objects give, and when it may be
// unloaded.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "child_process.h"
#include "com_ref.h"
#include "corvex/socket_library.h"

namespace corvex::wintest {
namespace {

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();

class LoadedServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        // The DLL is loaded by its path, so its entry points are reached without any registry
        // lookup.
        module_ = LoadLibraryW(BesideThisProgram(L"corvex.dll").c_str());
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed with " << GetLastError();
    }
    void TearDown() override {
        // module_ is null when LoadLibraryW failed and SetUp's assertion stopped the test;
        // TearDown runs anyway, so the null check is needed.
        if (module_ != nullptr) FreeLibrary(module_);
        CoUninitialize();
    }

    template <typename F>
    F Export(const char* name) {
        // The result is null when the module does not export the name, so each caller asserts on
        // it before calling.
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    void CreateObject(Ref<ISocketLibrary>& object) {
        // A failing ASSERT here returns only from this helper, leaving object null, which is why
        // the test checks object.get() afterwards.
        auto getClassObject = Export<GetClassObject>("DllGetClassObject");
        ASSERT_NE(getClassObject, nullptr);
        Ref<IClassFactory> factory;
        ASSERT_EQ(getClassObject(CLSID_SocketLibrary, IID_IClassFactory, factory.putVoid()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISocketLibrary, object.putVoid()), S_OK);
    }

    HMODULE module_ = nullptr;
};

std::set<std::string> ExportedNames(HMODULE module) {
    // This walks the PE headers of the mapped image. e_lfanew leads to the NT headers, whose
    // export entry holds an address relative to base; the name table and each name are also
    // relative to base.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // A module with no exports has a zero-size directory and yields an empty set.
    if (entry.Size == 0) return names;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
    // Only exports that have names are collected, so an export reachable by ordinal alone would
    // not appear.
    for (DWORD i = 0; i < directory->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + nameOffsets[i]));
    return names;
}

TEST_F(LoadedServer, ExportsTheFourServerEntryPointsAndNothingElse) {
    const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"};
    EXPECT_EQ(ExportedNames(module_), expected);
}

TEST_F(LoadedServer, FactoryRefusesAnotherClassAndAggregation) {
    auto getClassObject = Export<GetClassObject>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    Ref<IClassFactory> refused;
    // An interface identifier is passed as the class identifier, which gives a CLSID this server
    // does not serve. The output pointer must also be left null.
    EXPECT_EQ(getClassObject(IID_ISocketLibrary, IID_IClassFactory, refused.putVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(refused.get(), nullptr);

    Ref<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_SocketLibrary, IID_IClassFactory, factory.putVoid()), S_OK);
    Ref<IUnknown> aggregated;
    // The factory is used as the outer object only to make pUnkOuter non-null; the call must
    // refuse before it uses that pointer.
    IUnknown* outer = factory.get();  // any non-null controlling object
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, aggregated.putVoid()), CLASS_E_NOAGGREGATION);
}

TEST_F(LoadedServer, ObjectGivesTheTypeInfoOfTheEmbeddedLibrary) {
    Ref<ISocketLibrary> object;
    CreateObject(object);
    ASSERT_NE(object.get(), nullptr);
    UINT count = 0;
    ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    Ref<ITypeInfo> info;
    // 0x409 is the locale identifier. Index 0 is the only type info the object has, given the
    // count of 1.
    ASSERT_EQ(object->GetTypeInfo(0, 0x409, info.put()), S_OK);
    ASSERT_NE(info.get(), nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, IID_ISocketLibrary));
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    info->ReleaseTypeAttr(attr);
    Ref<ITypeInfo> none;
    // With a count of 1, index 1 is out of range.
    EXPECT_EQ(object->GetTypeInfo(1, 0x409, none.put()), DISP_E_BADINDEX);
}

TEST_F(LoadedServer, MayUnloadOnlyOnceEveryObjectAndLockIsGone) {
    auto canUnloadNow = Export<CanUnloadNow>("DllCanUnloadNow");
    ASSERT_NE(canUnloadNow, nullptr);
    // Right after loading, no objects or locks exist, so unloading is allowed.
    EXPECT_EQ(canUnloadNow(), S_OK);
    {
        Ref<ISocketLibrary> object;
        CreateObject(object);
        EXPECT_EQ(canUnloadNow(), S_FALSE);
    }
    EXPECT_EQ(canUnloadNow(), S_OK);

    auto getClassObject = Export<GetClassObject>("DllGetClassObject");
    Ref<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_SocketLibrary, IID_IClassFactory, factory.putVoid()), S_OK);
    // The factory reference itself does not block unloading, since the call after
    // LockServer(FALSE) expects S_OK while factory is still held. Only the lock counts.
    factory->LockServer(TRUE);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
}  // namespace corvex::wintest
