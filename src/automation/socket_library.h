// TSocketLibrary: the automation object. It owns one facade (CSockLib) and
// forwards each ISocketLibrary member to the facade operation of the same
// name inside a guard, and each of the facade's eight events to every sink
// connected to its event point.
//
// Thread: the object belongs to the thread that created it (apartment model);
// a member called from another thread fails with RPC_E_WRONG_THREAD rather
// than race the engine.
//
// Lifetime: COM reference counting. The object keeps a reference to itself
// while it raises an event, and when the last reference goes while a member,
// an event, a facade step or an engine pass of this object is still on the
// stack, the facade and engine are freed only once that step has returned:
// releasing the object inside its own event is safe. Releasing it raises no
// events; open connections close at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "automation/event_point.h"
#include "corvex/socket_library.h"

namespace corvex {

class CSockLib;

class TSocketLibrary final : public ISocketLibrary, public IConnectionPointContainer, public ISupportErrorInfo {
public:
    // Throws std::bad_alloc (or what the engine throws when it cannot start).
    TSocketLibrary();
    TSocketLibrary(const TSocketLibrary&) = delete;
    TSocketLibrary& operator=(const TSocketLibrary&) = delete;

    // Objects alive in this process, for DllCanUnloadNow.
    static long LiveObjects();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID reserved, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;
    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // ISocketLibrary, in slot order
    HRESULT STDMETHODCALLTYPE GenerateKeypair(BSTR* aPublicKey, BSTR* aPrivateKey, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE TakeFingerprint(BSTR aPublicKey, BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE TextToBuffer(LONG aHandle, BSTR aValue, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE TextFromBuffer(LONG aHandle, BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE IntegerToBuffer(LONG aHandle, LONG aValue, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE IntegerFromBuffer(LONG aHandle, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE BooleanToBuffer(LONG aHandle, VARIANT_BOOL aValue, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE BooleanFromBuffer(LONG aHandle, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE BytesToBuffer(LONG aHandle, VARIANT* aValue, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE BytesFromBuffer(LONG aHandle, VARIANT* Value) override;
    HRESULT STDMETHODCALLTYPE StartListening(LONG aPort, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE StopListening() override;
    HRESULT STDMETHODCALLTYPE IsListening(VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE OpenSession(BSTR aHost, LONG aPort, BSTR aProtocol, BSTR aUsername, BSTR aPassword,
                                          LONG* Value) override;
    HRESULT STDMETHODCALLTYPE CloseSession(LONG aHandle, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE GetPeerState(LONG aHandle, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE SendPacket(LONG aHandle, LONG aCode, VARIANT_BOOL aNeedOkay,
                                         VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE GetOkayCount(LONG aHandle, LONG aCode, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE GetOkaySize(LONG aHandle, LONG aCode, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE GetFreeRoom(LONG aHandle, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE GetMoniker(LONG aHandle, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(LONG aHandle, LONG aMoniker, VARIANT_BOOL* Value) override;
    HRESULT STDMETHODCALLTYPE GetRemoteAddress(LONG aHandle, BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE GetRemotePort(LONG aHandle, LONG* Value) override;
    HRESULT STDMETHODCALLTYPE get_SecurityMode(LONG* Value) override;
    HRESULT STDMETHODCALLTYPE put_SecurityMode(LONG Value) override;
    HRESULT STDMETHODCALLTYPE get_PublicKey(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_PublicKey(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_PrivateKey(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_PrivateKey(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_SecretKey(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_SecretKey(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_Fingerprints(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_Fingerprints(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_LastError(LONG* Value) override;
    HRESULT STDMETHODCALLTYPE get_LocalIPList(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE get_ClientAddress(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_ClientAddress(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_ServerAddress(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_ServerAddress(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_SocksServer(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_SocksServer(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_SocksPort(LONG* Value) override;
    HRESULT STDMETHODCALLTYPE put_SocksPort(LONG Value) override;
    HRESULT STDMETHODCALLTYPE get_SocksUsername(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_SocksUsername(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE get_SocksPassword(BSTR* Value) override;
    HRESULT STDMETHODCALLTYPE put_SocksPassword(BSTR Value) override;
    HRESULT STDMETHODCALLTYPE GetUsername(LONG aHandle, BSTR* Result) override;
    HRESULT STDMETHODCALLTYPE get_SocksVersion(LONG* Value) override;
    HRESULT STDMETHODCALLTYPE put_SocksVersion(LONG Value) override;
    HRESULT STDMETHODCALLTYPE Int64ToBuffer(LONG aHandle, LONGLONG aValue, VARIANT_BOOL* Result) override;
    HRESULT STDMETHODCALLTYPE Int64FromBuffer(LONG aHandle, LONGLONG* Result) override;
    HRESULT STDMETHODCALLTYPE CompressData(VARIANT* aData, VARIANT_BOOL* Result) override;
    HRESULT STDMETHODCALLTYPE DecompressData(VARIANT* aData, VARIANT_BOOL* Result) override;
    HRESULT STDMETHODCALLTYPE ServerConnection(LONG aHandle, VARIANT_BOOL* Result) override;

private:
    class StackScope;
    ~TSocketLibrary();

    // Runs one member: on the owning thread, counted on the stack, failures
    // turned into the HRESULT.
    template <typename Work>
    HRESULT Member(Work&& work);
    // Frees the object when its last reference is gone and none of its steps
    // is on the stack.
    void DestroyIfSettled();
    HRESULT GetTextSetting(BSTR* value, std::u16string (CSockLib::*getter)() const);
    HRESULT PutTextSetting(BSTR value, void (CSockLib::*setter)(const std::u16string&));
    HRESULT GetLongSetting(LONG* value, std::int32_t (CSockLib::*getter)() const);
    HRESULT PutLongSetting(LONG value, void (CSockLib::*setter)(std::int32_t));
    void ConnectFacade();
    void RaiseEvent(DISPID event, VARIANT* arguments, UINT count);
    void RaiseSessionRequest(LONG handle, const std::u16string& protocol, const std::u16string& username,
                             std::u16string& password, bool& accept);

    // Fields in the order of the class's data model: the container is this
    // object itself; then the event point and the owned facade.
    automation::TEventPoint events_;
    std::unique_ptr<CSockLib> library_;
    std::atomic<ULONG> references_{1};
    int depth_ = 0;           // members and event raisings of this object on the stack
    bool released_ = false;   // the last reference is gone; destroy once settled
    std::thread::id owner_;
};

}  // namespace corvex
