// Calls one member of ISocketLibrary through its vtable with the arguments of
// a late-bound call. Each C++ parameter type has a slot that loads it from the
// argument of the same position (arguments arrive in reverse order), passes
// it to the member and, after a successful call, stores [out] texts and the
// result back. The parameter types also tell which table entries fit a member
// (ParamFits), so the table is checked against the header at compile time.
#pragma once
#include <tuple>
#include <utility>

#include "automation/arguments.h"
#include "automation/dispatch_table.h"

namespace corvex::automation {

struct CallFrame {
    const MemberSpec& member;
    DISPPARAMS& params;
    VARIANT* result;        // null when the caller wants no result
    UINT* argumentError;    // where the position of a refused argument goes; may be null

    // The argument of logical position index (0 is the first parameter).
    VARIANT& Argument(unsigned index) const { return params.rgvarg[params.cArgs - 1 - index]; }
};

template <typename T>
struct Slot;

// A value passed in.
template <typename T, ParamType kType, HRESULT (*kLoad)(const VARIANT&, T&)>
struct InSlot {
    static constexpr bool Fits(ParamSpec p) { return p.type == kType && p.direction == ParamDirection::In; }
    T value{};
    HRESULT Load(CallFrame& frame, unsigned index) { return kLoad(frame.Argument(index), value); }
    T Get() { return value; }
    void Store(CallFrame&, unsigned) {}
};

inline HRESULT LoadInt64(const VARIANT& argument, LONGLONG& value) {
    std::int64_t number = 0;
    const HRESULT hr = ToInt64(argument, number);
    value = number;
    return hr;
}

template <>
struct Slot<LONG> : InSlot<LONG, ParamType::Long, ToLong> {};
template <>
struct Slot<LONGLONG> : InSlot<LONGLONG, ParamType::Hyper, LoadInt64> {};
template <>
struct Slot<VARIANT_BOOL> : InSlot<VARIANT_BOOL, ParamType::Boolean, ToBoolean> {};
template <>
struct Slot<BSTR> : InSlot<BSTR, ParamType::Text, ToText> {};

// A result of a plain type, returned in the caller's result variant.
template <typename T, ParamType kType, VARTYPE kVariantType, auto kField>
struct ResultSlot {
    static constexpr bool Fits(ParamSpec p) { return p.type == kType && p.direction == ParamDirection::Result; }
    T value{};
    HRESULT Load(CallFrame&, unsigned) { return S_OK; }
    T* Get() { return &value; }
    void Store(CallFrame& frame, unsigned) {
        if (frame.result == nullptr) return;
        frame.result->vt = kVariantType;
        frame.result->*kField = value;
    }
};

template <>
struct Slot<LONG*> : ResultSlot<LONG, ParamType::Long, VT_I4, &VARIANT::lVal> {};
template <>
struct Slot<LONGLONG*> : ResultSlot<LONGLONG, ParamType::Hyper, VT_I8, &VARIANT::llVal> {};
template <>
struct Slot<VARIANT_BOOL*> : ResultSlot<VARIANT_BOOL, ParamType::Boolean, VT_BOOL, &VARIANT::boolVal> {};

// A text written by the member: the result, or an [out] argument by reference.
template <>
struct Slot<BSTR*> {
    static constexpr bool Fits(ParamSpec p) {
        return p.type == ParamType::Text &&
               (p.direction == ParamDirection::Out || p.direction == ParamDirection::Result);
    }
    BSTR value = nullptr;
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { SysFreeString(value); }

    HRESULT Load(CallFrame& frame, unsigned index) {
        if (frame.member.params[index].direction == ParamDirection::Result) return S_OK;
        return CanReceiveText(frame.Argument(index)) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    BSTR* Get() { return &value; }
    void Store(CallFrame& frame, unsigned index) {
        if (frame.member.params[index].direction == ParamDirection::Out) {
            StoreText(frame.Argument(index), std::exchange(value, nullptr));
        } else if (frame.result != nullptr) {
            frame.result->vt = VT_BSTR;
            frame.result->bstrVal = std::exchange(value, nullptr);
        }
    }
};

// A variant: the result, or an [in, out] argument that the member may replace
// (by reference it is the caller's own variable, by value the caller's copy).
template <>
struct Slot<VARIANT*> {
    static constexpr bool Fits(ParamSpec p) {
        return p.type == ParamType::Variant &&
               (p.direction == ParamDirection::InOut || p.direction == ParamDirection::Result);
    }
    VARIANT own{};
    VARIANT* target = nullptr;
    Slot() { VariantInit(&own); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { VariantClear(&own); }

    HRESULT Load(CallFrame& frame, unsigned index) {
        if (frame.member.params[index].direction == ParamDirection::Result) {
            target = &own;
            return S_OK;
        }
        target = Referenced(frame.Argument(index));
        return target != nullptr ? S_OK : DISP_E_TYPEMISMATCH;
    }
    VARIANT* Get() { return target; }
    void Store(CallFrame& frame, unsigned) {
        if (target != &own || frame.result == nullptr) return;
        *frame.result = own;
        VariantInit(&own);
    }
};

template <typename... P, std::size_t... I>
HRESULT CallIndexed(ISocketLibrary& object, HRESULT (STDMETHODCALLTYPE ISocketLibrary::*member)(P...),
                    CallFrame& frame, std::index_sequence<I...>) {
    std::tuple<Slot<P>...> slots;
    HRESULT hr = S_OK;
    unsigned refused = 0;
    [[maybe_unused]] auto load = [&](auto& slot, unsigned index) {
        if (FAILED(hr)) return;
        hr = slot.Load(frame, index);
        refused = index;
    };
    (load(std::get<I>(slots), static_cast<unsigned>(I)), ...);
    if (FAILED(hr)) {
        if (frame.argumentError != nullptr) *frame.argumentError = frame.params.cArgs - 1 - refused;
        return hr;
    }
    hr = (object.*member)(std::get<I>(slots).Get()...);
    if (SUCCEEDED(hr)) (std::get<I>(slots).Store(frame, static_cast<unsigned>(I)), ...);
    return hr;
}

template <auto kMember>
HRESULT CallMember(ISocketLibrary& object, CallFrame& frame) {
    return [&]<typename... P>(HRESULT (STDMETHODCALLTYPE ISocketLibrary::*member)(P...)) {
        return CallIndexed(object, member, frame, std::index_sequence_for<P...>{});
    }(kMember);
}

// True when the parameter list describes the member's C++ signature.
template <typename... P>
constexpr bool SignatureFits(HRESULT (STDMETHODCALLTYPE ISocketLibrary::*)(P...), const ParamSpec* params,
                             std::size_t count) {
    if (count != sizeof...(P)) return false;
    std::size_t i = 0;
    return (Slot<P>::Fits(params[i++]) && ...);
}

}  // namespace corvex::automation
