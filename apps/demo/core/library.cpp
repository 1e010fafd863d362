/*
 * Wraps one in-process SocketLibrary object and its event connection behind plain C++ calls.
 * Create activates the object, finds its connection point for the library events and advises a
 * TEventSink built over the caller's TLibraryEvents. The returned TLibrary holds the object, the
 * sink and the advise cookie until its destructor disconnects and releases them. Each member
 * converts the program's UTF-16 texts, bools and byte vectors to BSTR, VARIANT_BOOL and VARIANT
 * through TBstr and TVariant, calls the interface method of the same name, and converts the out
 * value back. The HRESULT of a member call is never checked, so the result is whatever the out
 * value holds after the call: false, zero or the TBstr/TVariant it started as, unless the object
 * set it.
 */
#include "demo/core/library.h"

#include "demo/core/com_values.h"
#include "demo/core/event_sink.h"

namespace corvex::demo {
namespace {

// Any value other than VARIANT_FALSE counts as true, so a nonstandard 1 reads as true just as
// VARIANT_TRUE (-1) does.
bool IsTrue(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// Always hands the interface the canonical VARIANT_TRUE (-1), never 1.
VARIANT_BOOL FromBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Gives the connection point for DIID_ISocketLibraryEvents with one reference the caller must
// Release, or null when the object has no connection point container or no such point. The
// container reference is released before returning in both cases.
IConnectionPoint* FindEventPoint(ISocketLibrary* object) {
    IConnectionPointContainer* container = nullptr;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        container == nullptr)
        return nullptr;
    IConnectionPoint* point = nullptr;
    // Reset to null on failure so the caller never releases a pointer left behind by a failed
    // call.
    if (FAILED(container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point))) point = nullptr;
    container->Release();
    return point;
}

}  // namespace

// `result` receives the activation HRESULT, then the Advise HRESULT, or E_NOINTERFACE when the
// object offers no event point. On any failure everything made so far is released and null is
// returned.
std::unique_ptr<TLibrary> TLibrary::Create(TLibraryEvents& events, HRESULT& result) {
    void* created = nullptr;
    result = CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &created);
    if (FAILED(result) || created == nullptr) return nullptr;
    auto* object = static_cast<ISocketLibrary*>(created);
    IConnectionPoint* point = FindEventPoint(object);
    // The reference this code holds on the sink is given up by Release, on failure below and in
    // the destructor; Advise takes its own.
    auto* sink = new TEventSink(events);
    DWORD cookie = 0;
    result = point != nullptr ? point->Advise(sink, &cookie) : E_NOINTERFACE;
    // Released at once; the destructor looks the point up again rather than keeping it.
    if (point != nullptr) point->Release();
    if (FAILED(result)) {
        sink->Release();
        object->Release();
        return nullptr;
    }
    return std::unique_ptr<TLibrary>(new TLibrary(object, sink, cookie));
}

TLibrary::TLibrary(ISocketLibrary* object, TEventSink* sink, DWORD cookie)
    : object_(object), sink_(sink), cookie_(cookie) {}

// Unadvise comes first so the object stops calling into the sink before either is released. When
// the point can no longer be found, the unadvise is skipped.
TLibrary::~TLibrary() {
    if (IConnectionPoint* point = FindEventPoint(object_)) {
        point->Unadvise(cookie_);
        point->Release();
    }
    object_->Release();
    sink_->Release();
}

// The BSTR copied from `text` lives until the method returns, so it stays valid for the whole
// call. `done` starts false, so a call that never sets it reports false.
bool TLibrary::TextToBuffer(LONG handle, std::u16string_view text) {
    TBstr value(text);
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->TextToBuffer(handle, value.get(), &done);
    return IsTrue(done);
}

std::u16string TLibrary::TextFromBuffer(LONG handle) {
    TBstr value;
    // out() lets the interface store a BSTR that TBstr then owns and frees.
    object_->TextFromBuffer(handle, value.out());
    return value.str();
}

bool TLibrary::IntegerToBuffer(LONG handle, LONG value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->IntegerToBuffer(handle, value, &done);
    return IsTrue(done);
}

LONG TLibrary::IntegerFromBuffer(LONG handle) {
    LONG value = 0;
    object_->IntegerFromBuffer(handle, &value);
    return value;
}

bool TLibrary::BooleanToBuffer(LONG handle, bool value) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->BooleanToBuffer(handle, FromBool(value), &done);
    return IsTrue(done);
}

bool TLibrary::BooleanFromBuffer(LONG handle) {
    VARIANT_BOOL value = VARIANT_FALSE;
    object_->BooleanFromBuffer(handle, &value);
    return IsTrue(value);
}

bool TLibrary::BytesToBuffer(LONG handle, const std::vector<std::uint8_t>& bytes) {
    TVariant value = TVariant::Bytes(bytes);
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->BytesToBuffer(handle, value.get(), &done);
    return IsTrue(done);
}

// ToBytes yields nothing when the VARIANT left by the call does not hold a byte array.
std::optional<std::vector<std::uint8_t>> TLibrary::BytesFromBuffer(LONG handle) {
    TVariant value;
    object_->BytesFromBuffer(handle, value.get());
    return value.ToBytes();
}

bool TLibrary::SendPacket(LONG handle, LONG code, bool needOkay) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->SendPacket(handle, code, FromBool(needOkay), &done);
    return IsTrue(done);
}

bool TLibrary::StartListening(LONG port) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->StartListening(port, &done);
    return IsTrue(done);
}

void TLibrary::StopListening() { object_->StopListening(); }

bool TLibrary::IsListening() {
    VARIANT_BOOL listening = VARIANT_FALSE;
    object_->IsListening(&listening);
    return IsTrue(listening);
}

// Each TBstr lives to the end of the method, covering the whole call. A handle of 0 comes back if
// the call does not set one.
LONG TLibrary::OpenSession(std::u16string_view host, LONG port, std::u16string_view protocol,
                           std::u16string_view username, std::u16string_view password) {
    TBstr hostText(host), protocolText(protocol), userText(username), passwordText(password);
    LONG handle = 0;
    object_->OpenSession(hostText.get(), port, protocolText.get(), userText.get(), passwordText.get(), &handle);
    return handle;
}

bool TLibrary::CloseSession(LONG handle) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->CloseSession(handle, &done);
    return IsTrue(done);
}

LONG TLibrary::GetPeerState(LONG handle) {
    LONG state = 0;
    object_->GetPeerState(handle, &state);
    return state;
}

LONG TLibrary::GetOkayCount(LONG handle, LONG code) {
    LONG count = 0;
    object_->GetOkayCount(handle, code, &count);
    return count;
}

LONG TLibrary::GetFreeRoom(LONG handle) {
    LONG room = 0;
    object_->GetFreeRoom(handle, &room);
    return room;
}

LONG TLibrary::GetMoniker(LONG handle) {
    LONG moniker = 0;
    object_->GetMoniker(handle, &moniker);
    return moniker;
}

bool TLibrary::SetMoniker(LONG handle, LONG moniker) {
    VARIANT_BOOL done = VARIANT_FALSE;
    object_->SetMoniker(handle, moniker, &done);
    return IsTrue(done);
}

std::u16string TLibrary::GetRemoteAddress(LONG handle) {
    TBstr address;
    object_->GetRemoteAddress(handle, address.out());
    return address.str();
}

LONG TLibrary::GetRemotePort(LONG handle) {
    LONG port = 0;
    object_->GetRemotePort(handle, &port);
    return port;
}

std::u16string TLibrary::GetUsername(LONG handle) {
    TBstr name;
    object_->GetUsername(handle, name.out());
    return name.str();
}

bool TLibrary::ServerConnection(LONG handle) {
    VARIANT_BOOL server = VARIANT_FALSE;
    object_->ServerConnection(handle, &server);
    return IsTrue(server);
}

LONG TLibrary::LastError() {
    LONG code = 0;
    object_->get_LastError(&code);
    return code;
}

LONG TLibrary::SecurityMode() {
    LONG mode = 0;
    object_->get_SecurityMode(&mode);
    return mode;
}

void TLibrary::SetSecurityMode(LONG mode) { object_->put_SecurityMode(mode); }
// The temporary TBstr lives until the end of the full expression, so the BSTR stays valid through
// the put call.
void TLibrary::SetPublicKey(std::u16string_view key) { object_->put_PublicKey(TBstr(key).get()); }
void TLibrary::SetPrivateKey(std::u16string_view key) { object_->put_PrivateKey(TBstr(key).get()); }
void TLibrary::SetSecretKey(std::u16string_view key) { object_->put_SecretKey(TBstr(key).get()); }
void TLibrary::SetFingerprints(std::u16string_view commaText) { object_->put_Fingerprints(TBstr(commaText).get()); }
void TLibrary::SetServerAddress(std::u16string_view address) { object_->put_ServerAddress(TBstr(address).get()); }
void TLibrary::SetClientAddress(std::u16string_view address) { object_->put_ClientAddress(TBstr(address).get()); }
void TLibrary::SetSocksVersion(LONG version) { object_->put_SocksVersion(version); }
void TLibrary::SetSocksServer(std::u16string_view server) { object_->put_SocksServer(TBstr(server).get()); }
void TLibrary::SetSocksPort(LONG port) { object_->put_SocksPort(port); }
void TLibrary::SetSocksUsername(std::u16string_view username) { object_->put_SocksUsername(TBstr(username).get()); }
void TLibrary::SetSocksPassword(std::u16string_view password) { object_->put_SocksPassword(TBstr(password).get()); }

bool TLibrary::CompressData(std::vector<std::uint8_t>& bytes) { return TransformData(bytes, true); }
bool TLibrary::DecompressData(std::vector<std::uint8_t>& bytes) { return TransformData(bytes, false); }

// Passes the bytes in a VARIANT that the interface rewrites in place. `bytes` is replaced only
// when the call reports done and the VARIANT still holds a byte array, so on either failure the
// caller's vector keeps its input.
bool TLibrary::TransformData(std::vector<std::uint8_t>& bytes, bool compress) {
    TVariant data = TVariant::Bytes(bytes);
    VARIANT_BOOL done = VARIANT_FALSE;
    if (compress) object_->CompressData(data.get(), &done);
    else object_->DecompressData(data.get(), &done);
    if (!IsTrue(done)) return false;
    std::optional<std::vector<std::uint8_t>> result = data.ToBytes();
    if (!result) return false;
    bytes = std::move(*result);
    return true;
}

}  // namespace corvex::demo
