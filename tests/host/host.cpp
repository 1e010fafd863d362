/*
 * Implements the test host's helpers: owning BSTR and VARIANT wrappers, a recording event sink,
 * and a Library wrapper that creates the object with CoCreateInstance and connects that sink. The
 * Library constructor registers the server before creating the object. Events then reach
 * Sink::Invoke, which records each one and lets the test's handlers answer. Library owns its Sink
 * on the heap and releases the object before deleting it. Listen and Open are shortcuts that
 * report failed HRESULTs through gtest expectations.
 */
#include "host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace host {

// The length comes from the view, so the source needs no terminator and embedded nulls are kept.
// An empty view still allocates a zero-length BSTR, which the destructor frees.
Bstr::Bstr(std::u16string_view text)
    : text_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}

// Each factory starts from a value that VariantInit has already set up and fills only the tag and
// its member. The returned Variant owns whatever that member points to.
Variant Variant::Long(LONG value) {
    Variant v;
    v.value_.vt = VT_I4;
    v.value_.lVal = value;
    return v;
}

Variant Variant::Bool(bool value) {
    Variant v;
    v.value_.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly.
    v.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

Variant Variant::Text(std::u16string_view text) {
    Variant v;
    v.value_.vt = VT_BSTR;
    // The BSTR now belongs to the VARIANT and is freed by VariantClear in the destructor.
    v.value_.bstrVal =
        SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    return v;
}

Variant Variant::Bytes(const std::vector<unsigned char>& bytes) {
    Variant v;
    // This is a zero-based vector of bytes. For an empty input a zero-length array is made and the
    // memcpy is skipped, since data() of an empty vector may be null.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    // Tagging the value as an array of VT_UI1 hands the SAFEARRAY to the VARIANT, so VariantClear
    // destroys it.
    v.value_.vt = VT_ARRAY | VT_UI1;
    v.value_.parray = array;
    return v;
}

std::vector<unsigned char> Variant::bytes() const {
    // Any other tag, or an array pointer that is null, yields an empty vector.
    if (value_.vt != (VT_ARRAY | VT_UI1) || value_.parray == nullptr) return {};
    // Defaults of 0 and -1 give a length of zero if the bound queries fail. Example: bounds 0 and
    // 2 give upper - lower + 1 = 3 bytes.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(value_.parray, 1, &lower);
    SafeArrayGetUBound(value_.parray, 1, &upper);
    void* data = nullptr;
    // The data is locked only while it is copied out.
    SafeArrayAccessData(value_.parray, &data);
    const auto* first = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> out(first, first + (upper - lower + 1));
    SafeArrayUnaccessData(value_.parray);
    return out;
}

// ---- the sink ----

HRESULT Sink::QueryInterface(REFIID iid, void** object) {
    // Answers for IUnknown, IDispatch and the event dispinterface with the same IDispatch pointer,
    // so a query for the event interface reaches this object. The AddRef only moves the watched
    // count.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, DIID_ISocketLibraryEvents)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Sink::Release() {
    // Sinks live on the test's stack or in its objects: the count is only
    // watched, never used to free.
    return --references_;
}

// No type information is offered, so callers can reach the sink only by DISPID.
HRESULT Sink::GetTypeInfoCount(UINT* count) {
    *count = 0;
    return S_OK;
}

HRESULT Sink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    *info = nullptr;
    return E_NOTIMPL;
}

// Names are never resolved; every event has to arrive by DISPID.
HRESULT Sink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

namespace {
// rgvarg holds the arguments last first, so position 0 (the first parameter) is the final element.
// Example: with cArgs 5, position 0 reads rgvarg[4]. A value that is not VT_I4 gives -999999,
// which then shows as an odd handle or code in the recorded event.
LONG LongAt(const DISPPARAMS& params, UINT position) {
    const VARIANT& v = params.rgvarg[params.cArgs - 1 - position];
    return v.vt == VT_I4 ? v.lVal : -999999;
}

// Uses the same reversed indexing as LongAt. A value that is not a by-value BSTR yields a marker
// text rather than failing.
std::u16string TextAt(const DISPPARAMS& params, UINT position) {
    const VARIANT& v = params.rgvarg[params.cArgs - 1 - position];
    if (v.vt != VT_BSTR) return u"<not a text>";
    return {reinterpret_cast<const char16_t*>(v.bstrVal), SysStringLen(v.bstrVal)};
}
}  // namespace

HRESULT Sink::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    // Only method calls with an argument block are handled. A property access or a null DISPPARAMS
    // gets DISP_E_MEMBERNOTFOUND and is not recorded.
    if (flags != DISPATCH_METHOD || params == nullptr) return DISP_E_MEMBERNOTFOUND;
    // The handle is the first argument when there is one. The code is read only when there are
    // exactly two arguments and is zero otherwise.
    Event event{id, params->cArgs > 0 ? LongAt(*params, 0) : 0, params->cArgs == 2 ? LongAt(*params, 1) : 0};
    // OnSessionRequest carries five arguments: handle, protocol, username, then by-reference
    // password and accept. Because of the reversed order, password and accept sit at rgvarg[1] and
    // rgvarg[0].
    if (id == DISPID_OnSessionRequest) {
        // A wrong count or wrong types return an error before the event is recorded, so Count and
        // Last never see such a call.
        if (params->cArgs != 5) return DISP_E_BADPARAMCOUNT;
        VARIANT& passwordArg = params->rgvarg[1];
        VARIANT& acceptArg = params->rgvarg[0];
        if (passwordArg.vt != (VT_BYREF | VT_BSTR) || acceptArg.vt != (VT_BYREF | VT_BOOL)) return DISP_E_TYPEMISMATCH;
        // The caller's current values seed password and accept. With no onRequest handler, both
        // are written back as they came in.
        std::u16string password{reinterpret_cast<const char16_t*>(*passwordArg.pbstrVal),
                                SysStringLen(*passwordArg.pbstrVal)};
        bool accept = *acceptArg.pboolVal != VARIANT_FALSE;
        if (onRequest) onRequest(event.handle, TextAt(*params, 1), TextAt(*params, 2), password, accept);
        // The caller's BSTR is freed and replaced with a new one, which the caller then owns.
        SysFreeString(*passwordArg.pbstrVal);
        *passwordArg.pbstrVal =
            SysAllocStringLen(reinterpret_cast<const OLECHAR*>(password.data()), static_cast<UINT>(password.size()));
        *acceptArg.pboolVal = accept ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // Every event that passes the checks is recorded before onEvent runs. onEvent's HRESULT
    // becomes the sink's answer to the source.
    events.push_back(event);
    return onEvent ? onEvent(event) : S_OK;
}

// Counts all recorded events with that DISPID in one linear pass; the result is zero if there are
// none.
std::size_t Sink::Count(DISPID id) const {
    std::size_t count = 0;
    for (const Event& event : events) count += event.id == id ? 1 : 0;
    return count;
}

// Searches from the newest event. The returned pointer stays valid only until events next grows.
const Event* Sink::Last(DISPID id) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

// The map is captured by value, so the handler keeps its own copy. Every request is accepted; a
// username found in the map gets that password, and any other keeps the password the caller passed
// in.
Sink::RequestHandler AcceptWith(std::map<std::u16string, std::u16string> passwords) {
    return [passwords](LONG, const std::u16string&, const std::u16string& username, std::u16string& password,
                       bool& accept) {
        accept = true;
        if (auto found = passwords.find(username); found != passwords.end()) password = found->second;
    };
}

// ---- the object ----

Library::Library(Activation activation) : sink_(new Sink) {
    // Registration comes first so that activation can find the class.
    RegisterServer();
    CLSID clsid = CLSID_SocketLibrary;
    // The ProgID must resolve to the same class ID. Expectations are used rather than assertions,
    // so construction goes on after a failure.
    if (activation == Activation::ByProgId) {
        EXPECT_EQ(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(u"qvSocketLibrary.SocketLibrary"), &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SocketLibrary));
    }
    void* object = nullptr;
    // The object is asked for ISocketLibrary directly. On failure object_ stays null and no sink
    // is connected.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &object);
    EXPECT_EQ(hr, S_OK);
    object_ = static_cast<ISocketLibrary*>(object);
    if (object_ != nullptr) cookie_ = Connect(*sink_);
}

Library::~Library() {
    // This is skipped after Release(), which nulls object_. The sink is deleted only after the
    // object has been let go.
    if (object_ != nullptr) {
        Disconnect(cookie_);
        object_->Release();
    }
    delete sink_;
}

// Requires object_ to be non-null. Advise takes the sink through its IDispatch base, and the
// cookie it returns is what Disconnect needs.
DWORD Library::Connect(Sink& sink) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(object_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
    point->Release();
    container->Release();
    return cookie;
}

// Looks up the same connection point as Connect and withdraws the advise named by cookie. Only
// Unadvise's result is checked.
void Library::Disconnect(DWORD cookie) {
    IConnectionPointContainer* container = nullptr;
    object_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    point->Release();
    container->Release();
}

// After this the destructor neither disconnects nor releases, but it still deletes the sink.
void Library::Release() {
    object_->Release();
    object_ = nullptr;
}

LONG Library::Listen() {
    // Ports are drawn at random from 20000 to 49999 (20000 + r % 30000). Up to 50 are tried, and
    // the first that StartListening accepts is returned. If all fail, a test failure is added and
    // 0 is returned.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const LONG port = 20000 + static_cast<LONG>(random() % 30000);
        VARIANT_BOOL listening = VARIANT_FALSE;
        EXPECT_EQ(object_->StartListening(port, &listening), S_OK);
        if (listening) return port;
    }
    ADD_FAILURE() << "no free port to listen on";
    return 0;
}

LONG Library::Open(LONG port, std::u16string_view user, std::u16string_view password, std::u16string_view protocol) {
    // Sessions always go to the loopback address. The Bstr wrappers free their texts after the
    // call returns.
    Bstr hostText(u"127.0.0.1");
    Bstr protocolText(protocol);
    Bstr userText(user);
    Bstr passwordText(password);
    LONG handle = 0;
    // Arguments go in the interface's order: host, port, protocol, user, password.
    EXPECT_EQ(object_->OpenSession(hostText.get(), port, protocolText.get(), userText.get(), passwordText.get(), &handle),
              S_OK);
    return handle;
}

LONG Library::State(LONG handle) const {
    // The value stays -1 if GetPeerState writes nothing; its HRESULT is not checked.
    LONG state = -1;
    object_->GetPeerState(handle, &state);
    return state;
}

}  // namespace host
