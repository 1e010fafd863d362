// What a host of the SocketLibrary object needs in a test: registration,
// creation through the system's activation, an event sink that records what
// it receives, owning wrappers for BSTR and VARIANT, and a message pump with a
// deadline. Only the public headers are used, as a real host would.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "corvex/socket_library.h"

namespace host {

// Registers the server for this test program (on Linux in a private data
// folder, so the user's own record is never touched). Once per process.
void RegisterServer();
HRESULT CallRegisterServer();
HRESULT CallUnregisterServer();

// Runs this thread's messages until done() holds or timeoutMs passed; false
// on time-out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);
// Runs this thread's messages for about ms milliseconds.
void PumpFor(int ms);

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }
    BSTR* out() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    std::u16string str() const { return {reinterpret_cast<const char16_t*>(text_), SysStringLen(text_)}; }

private:
    BSTR text_ = nullptr;
};

class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            VariantClear(&value_);
            value_ = other.value_;
            VariantInit(&other.value_);
        }
        return *this;
    }
    static Variant Long(LONG value);
    static Variant Bool(bool value);
    static Variant Text(std::u16string_view text);
    static Variant Bytes(const std::vector<unsigned char>& bytes);
    VARIANT* get() { return &value_; }
    const VARIANT& operator*() const { return value_; }
    // The bytes of a VT_UI1 array; empty for anything else.
    std::vector<unsigned char> bytes() const;

private:
    VARIANT value_;
};

struct Event {
    DISPID id;
    LONG handle;
    LONG code;  // aCode where the event has one
};

// A sink: a plain IDispatch that also answers for the event interface.
// Records every event; Handler runs inside the event and its HRESULT is the
// sink's answer (a failure is what a failing sink returns).
class Sink final : public IDispatch {
public:
    using Handler = std::function<HRESULT(const Event&)>;
    // password: what to write to the by-reference aPassword; accept likewise.
    using RequestHandler = std::function<void(LONG handle, const std::u16string& protocol,
                                              const std::u16string& username, std::u16string& password,
                                              bool& accept)>;

    Sink() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError) override;

    std::size_t Count(DISPID id) const;
    const Event* Last(DISPID id) const;

    std::vector<Event> events;
    Handler onEvent;            // any event, after it is recorded
    RequestHandler onRequest;   // OnSessionRequest; empty: refuse
    ULONG references() const { return references_; }

private:
    ULONG references_ = 1;
};

// One SocketLibrary object made through CoCreateInstance, with a sink connected.
class Library {
public:
    enum class Activation { ByClassId, ByProgId };
    explicit Library(Activation activation = Activation::ByClassId);  // asserts on failure
    ~Library();  // disconnects and releases unless Release() was called
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ISocketLibrary* operator->() const { return object_; }
    ISocketLibrary* get() const { return object_; }
    Sink& sink() { return *sink_; }
    // Connects a further sink; gives its cookie.
    DWORD Connect(Sink& sink);
    void Disconnect(DWORD cookie);
    // Lets go of the object without disconnecting the sink first.
    void Release();

    // Conveniences for tests.
    LONG Listen();  // on a free port; gives the port
    LONG Open(LONG port, std::u16string_view user = u"", std::u16string_view password = u"",
              std::u16string_view protocol = u"test");
    LONG State(LONG handle) const;

private:
    ISocketLibrary* object_ = nullptr;
    Sink* sink_ = nullptr;
    DWORD cookie_ = 0;
};

// Accepts every request; a user's password comes from passwords.
Sink::RequestHandler AcceptWith(std::map<std::u16string, std::u16string> passwords = {});

}  // namespace host
