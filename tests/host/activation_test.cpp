// The class is found only while it is registered, by its identifier and by
// its ProgID, and what is created is one COM object with the interfaces hosts
// ask for.
#include <gtest/gtest.h>

#include "host.h"

namespace host {
namespace {

// Creates the object through the COM runtime, so the result depends on the registration state.
HRESULT Create(void** object) {
    return CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, object);
}

TEST(Activation, TheClassExistsOnlyWhileItIsRegistered) {
    // Registering first gives the unregister call something to remove; creation by class id and
    // lookup by ProgID must then fail until the server is registered again.
    RegisterServer();
    ASSERT_EQ(CallUnregisterServer(), S_OK);
    void* object = nullptr;
    EXPECT_EQ(Create(&object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    CLSID clsid{};
    // CO_E_CLASSSTRING shows that the ProgID no longer resolves.
    EXPECT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"qvSocketLibrary.SocketLibrary"), &clsid), CO_E_CLASSSTRING);
    ASSERT_EQ(CallRegisterServer(), S_OK);
    ASSERT_EQ(Create(&object), S_OK);
    // Releases the one reference that Create returned.
    static_cast<IUnknown*>(object)->Release();
}

TEST(Activation, OneObjectAnswersForEveryInterfaceItHasAndRefusesOthers) {
    Library library;
    IUnknown* identity = nullptr;
    IDispatch* dispatch = nullptr;
    IConnectionPointContainer* container = nullptr;
    ISupportErrorInfo* errorInfo = nullptr;
    // Each successful query adds a reference, and all of them are released together at the end.
    ASSERT_EQ(library->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    ASSERT_EQ(library->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    ASSERT_EQ(library->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    ASSERT_EQ(library->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errorInfo)), S_OK);
    IUnknown* again = nullptr;
    // Asking any interface for IUnknown must give the same pointer as the identity obtained above.
    container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again));
    EXPECT_EQ(again, identity) << "every interface leads back to one identity";
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_ISocketLibrary), S_OK);
    // The out pointer is seeded with a non-null value to show that a refused query clears it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(library->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    IConnectionPoint* point = nullptr;
    // IDispatch is not an outgoing interface of this object, so no connection point is found for
    // it.
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
    for (IUnknown* held : {static_cast<IUnknown*>(dispatch), static_cast<IUnknown*>(container),
                           static_cast<IUnknown*>(errorInfo), again, identity})
        held->Release();
}

// Speaks nothing but IUnknown.
struct PlainObject final : IUnknown {
    // Answers only IUnknown and nulls the out pointer otherwise, which is what makes Advise refuse
    // this object below.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        return *object != nullptr ? S_OK : E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on the stack and is never freed through
    // Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

TEST(Activation, UnknownCookiesAreRefusedAndSinksThatSpeakNoDispatchCannotConnect) {
    Library library;
    IConnectionPointContainer* container = nullptr;
    library->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point), S_OK);
    // A cookie that Advise never returned must be refused.
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    IID iid{};
    point->GetConnectionInterface(&iid);
    EXPECT_TRUE(IsEqualIID(iid, DIID_ISocketLibraryEvents));
    PlainObject notASink;
    DWORD cookie = 77;
    // When Advise refuses a sink, it must also reset the cookie to 0.
    EXPECT_EQ(point->Advise(&notASink, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    point->Release();
    container->Release();
}

}  // namespace
}  // namespace host
