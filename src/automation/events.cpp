// The facade's eight events raised to the connected sinks. While it raises,
// the object holds a reference to itself and counts the raising on its
// stack: a sink may release the object, which is then freed only after the
// engine step that raised the event has returned. Once the last reference is
// gone no event is raised any more.
#include <utility>

#include "automation/member_scope.h"
#include "automation/text.h"
#include "library/sock_lib.h"

namespace corvex {

using automation::FromBstr;
using automation::ToBstr;

namespace {

VARIANT LongArgument(LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// A text argument that owns its BSTR.
class TextArgument {
public:
    explicit TextArgument(const std::u16string& text) {
        VariantInit(&value_);
        value_.vt = VT_BSTR;
        value_.bstrVal = ToBstr(text);
    }
    ~TextArgument() { VariantClear(&value_); }
    TextArgument(const TextArgument&) = delete;
    TextArgument& operator=(const TextArgument&) = delete;
    const VARIANT& Get() const { return value_; }

private:
    VARIANT value_;
};

class SelfReference {
public:
    explicit SelfReference(IUnknown& object) : object_(object) { object_.AddRef(); }
    ~SelfReference() { object_.Release(); }
    SelfReference(const SelfReference&) = delete;
    SelfReference& operator=(const SelfReference&) = delete;

private:
    IUnknown& object_;
};

}  // namespace

void TSocketLibrary::RaiseEvent(DISPID event, VARIANT* arguments, UINT count) {
    if (released_) return;
    // Declared first, so it lets go last: the release may free the object,
    // which happens only once this raising is off the stack.
    SelfReference self(static_cast<ISocketLibrary&>(*this));
    StackScope scope(*this);
    events_.Raise(event, arguments, count);
}

void TSocketLibrary::RaiseSessionRequest(LONG handle, const std::u16string& protocol, const std::u16string& username,
                                         std::u16string& password, bool& accept) {
    BSTR passwordText = ToBstr(password);
    VARIANT_BOOL acceptFlag = accept ? VARIANT_TRUE : VARIANT_FALSE;
    TextArgument protocolArgument(protocol);
    TextArgument usernameArgument(username);
    // Reverse order; the password and the decision go by reference so that
    // what the sinks write reaches the engine.
    VARIANT arguments[5];
    for (VARIANT& v : arguments) VariantInit(&v);
    arguments[0].vt = VT_BYREF | VT_BOOL;
    arguments[0].pboolVal = &acceptFlag;
    arguments[1].vt = VT_BYREF | VT_BSTR;
    arguments[1].pbstrVal = &passwordText;
    arguments[2] = usernameArgument.Get();
    arguments[3] = protocolArgument.Get();
    arguments[4] = LongArgument(handle);
    try {
        RaiseEvent(DISPID_OnSessionRequest, arguments, 5);
    } catch (...) {
        // A failing sink refuses the request, whatever the sinks before it said.
        SysFreeString(passwordText);
        accept = false;
        throw;
    }
    password = FromBstr(passwordText);
    SysFreeString(passwordText);
    accept = acceptFlag != VARIANT_FALSE;
}

void TSocketLibrary::ConnectFacade() {
    CSockLib& library = *library_;
    library.OnSessionRequest = [this](CSockLib&, TSessionHandle handle, const std::u16string& protocol,
                                      const std::u16string& username, std::u16string& password, bool& accept) {
        RaiseSessionRequest(handle, protocol, username, password, accept);
    };
    auto handleEvent = [this](DISPID event) {
        return [this, event](CSockLib&, TSessionHandle handle) {
            VARIANT arguments[1] = {LongArgument(handle)};
            RaiseEvent(event, arguments, 1);
        };
    };
    auto codeEvent = [this](DISPID event) {
        return [this, event](CSockLib&, TSessionHandle handle, std::int32_t code) {
            VARIANT arguments[2] = {LongArgument(code), LongArgument(handle)};
            RaiseEvent(event, arguments, 2);
        };
    };
    library.OnSessionOpen = handleEvent(DISPID_OnSessionOpen);
    library.OnSessionInvoked = handleEvent(DISPID_OnSessionInvoked);
    library.OnSessionRejected = codeEvent(DISPID_OnSessionRejected);
    library.OnInvocationRejected = codeEvent(DISPID_OnInvocationRejected);
    library.OnSessionClosed = codeEvent(DISPID_OnSessionClosed);
    library.OnPacketReceived = codeEvent(DISPID_OnPacketReceived);
    library.OnPacketSent = codeEvent(DISPID_OnPacketSent);
}

}  // namespace corvex
