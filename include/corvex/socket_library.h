// corvex/socket_library.h: the automation interface of the SocketLibrary
// object, for hosts written in C++ (Linux through corvex/com.h, Windows through
// the system's COM headers).
//
// A host creates the object with CoCreateInstance(CLSID_SocketLibrary) (or
// finds the class by its ProgID "qvSocketLibrary.SocketLibrary"), on a thread
// that runs a message loop, connects an event sink (an IDispatch that also
// answers QueryInterface for DIID_ISocketLibraryEvents) through
// IConnectionPointContainer, and calls the members below. Every member returns
// S_OK unless a failure was raised inside it; the library's own errors show in
// the results and in get_LastError. Texts are BSTRs, booleans VARIANT_BOOL
// (true is -1), byte arrays VARIANTs holding a one-dimensional VT_UI1 array.
//
// Threads: the object, its sessions and its events belong to the creating
// thread. On Linux that thread's message queue is served by
// CorvexDispatchPending when CorvexMessageQueueFd is readable; on Windows by
// the thread's ordinary message loop.
#pragma once
#include "corvex/com.h"

// ---- identifiers -----------------------------------------------------------------
inline constexpr GUID LIBID_qvSocketLibrary = {
    0x66853361, 0x91CB, 0x497C, {0xA8, 0xE5, 0x3A, 0x5E, 0x32, 0x98, 0xB4, 0xD7}};
inline constexpr IID IID_ISocketLibrary = {0x6EAD3D64, 0x7DEF, 0x4023, {0xAC, 0x46, 0xAD, 0xEB, 0xF6, 0xAE, 0xBB, 0x64}};
inline constexpr IID DIID_ISocketLibraryEvents = {
    0x4CB41FA7, 0xE538, 0x475E, {0xB6, 0x0E, 0x55, 0x70, 0xF3, 0x49, 0xA0, 0xBD}};
inline constexpr CLSID CLSID_SocketLibrary = {
    0x2BDD5031, 0x7692, 0x4D67, {0x87, 0x27, 0x04, 0xE3, 0xEF, 0x66, 0xB0, 0xE6}};

// ---- ISocketLibrary: IDispatch's seven slots, then these in slot order ---------------
// The last pointer parameter of a member is its result.
struct ISocketLibrary : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GenerateKeypair(BSTR* aPublicKey, BSTR* aPrivateKey, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TakeFingerprint(BSTR aPublicKey, BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TextToBuffer(LONG aHandle, BSTR aValue, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TextFromBuffer(LONG aHandle, BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IntegerToBuffer(LONG aHandle, LONG aValue, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IntegerFromBuffer(LONG aHandle, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE BooleanToBuffer(LONG aHandle, VARIANT_BOOL aValue, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE BooleanFromBuffer(LONG aHandle, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE BytesToBuffer(LONG aHandle, VARIANT* aValue, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE BytesFromBuffer(LONG aHandle, VARIANT* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartListening(LONG aPort, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopListening() = 0;
    virtual HRESULT STDMETHODCALLTYPE IsListening(VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSession(BSTR aHost, LONG aPort, BSTR aProtocol, BSTR aUsername,
                                                  BSTR aPassword, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseSession(LONG aHandle, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPeerState(LONG aHandle, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendPacket(LONG aHandle, LONG aCode, VARIANT_BOOL aNeedOkay,
                                                 VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOkayCount(LONG aHandle, LONG aCode, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOkaySize(LONG aHandle, LONG aCode, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFreeRoom(LONG aHandle, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMoniker(LONG aHandle, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMoniker(LONG aHandle, LONG aMoniker, VARIANT_BOOL* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRemoteAddress(LONG aHandle, BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRemotePort(LONG aHandle, LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SecurityMode(LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SecurityMode(LONG Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PublicKey(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PublicKey(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PrivateKey(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PrivateKey(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SecretKey(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SecretKey(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fingerprints(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Fingerprints(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LastError(LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocalIPList(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ClientAddress(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ClientAddress(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ServerAddress(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ServerAddress(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SocksServer(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SocksServer(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SocksPort(LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SocksPort(LONG Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SocksUsername(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SocksUsername(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SocksPassword(BSTR* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SocksPassword(BSTR Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUsername(LONG aHandle, BSTR* Result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SocksVersion(LONG* Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_SocksVersion(LONG Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Int64ToBuffer(LONG aHandle, LONGLONG aValue, VARIANT_BOOL* Result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Int64FromBuffer(LONG aHandle, LONGLONG* Result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompressData(VARIANT* aData, VARIANT_BOOL* Result) = 0;
    virtual HRESULT STDMETHODCALLTYPE DecompressData(VARIANT* aData, VARIANT_BOOL* Result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ServerConnection(LONG aHandle, VARIANT_BOOL* Result) = 0;
};

// ---- ISocketLibraryEvents: a dispinterface; the sink's Invoke receives these DISPIDs ----
// Arguments arrive in the usual reverse order in DISPPARAMS (rgvarg[0] is the
// last). OnSessionRequest's aPassword (VT_BSTR | VT_BYREF) and aAccept
// (VT_BOOL | VT_BYREF) are written by the sink to answer the request.
enum SocketLibraryEventId : DISPID {
    DISPID_OnSessionOpen = 201,         // aHandle
    DISPID_OnSessionInvoked = 202,      // aHandle
    DISPID_OnSessionRejected = 203,     // aHandle, aCode
    DISPID_OnSessionClosed = 204,       // aHandle, aCode
    DISPID_OnPacketSent = 205,          // aHandle, aCode
    DISPID_OnPacketReceived = 206,      // aHandle, aCode
    DISPID_OnSessionRequest = 207,      // aHandle, aProtocol, aUsername, [in, out] aPassword, [in, out] aAccept
    DISPID_OnInvocationRejected = 208,  // aPipe (a session handle), aCode
};

#ifndef _WIN32
// ---- the thread's message queue (Linux) ----------------------------------------------
#pragma GCC visibility push(default)
extern "C" {
// A descriptor that is readable while the calling thread's queue holds
// messages: put it in the host's own poll loop.
int CorvexMessageQueueFd();
// Runs every message waiting in the calling thread's queue, then returns;
// never waits.
void CorvexDispatchPending();
}
#pragma GCC visibility pop
#endif
