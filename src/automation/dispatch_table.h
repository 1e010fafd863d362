// The one table of ISocketLibrary's 56 members: name, DISPID, kind, vtable
// slot and parameters with their types and directions. GetIDsOfNames and
// Invoke work from it on every platform; on Windows a test compares it entry
// by entry with the type library built from the IDL, and at compile time each
// entry is checked against the C++ signature of the member it calls, so the
// header, the table and the type library cannot drift apart silently.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "corvex/socket_library.h"

namespace corvex::automation {

enum class MemberKind : std::uint8_t { Method, PropertyGet, PropertyPut };

enum class ParamType : std::uint8_t { Long, Hyper, Text, Boolean, Variant };

enum class ParamDirection : std::uint8_t {
    In,      // by value (a VARIANT [in, out] is passed as VARIANT*: see InOut)
    Out,     // written by the member: BSTR*
    InOut,   // read and replaced by the member: VARIANT*
    Result,  // [out, retval], always the last parameter
};

struct ParamSpec {
    const char* name;
    ParamType type;
    ParamDirection direction;
};

struct CallFrame;
using MemberCall = HRESULT (*)(ISocketLibrary& object, CallFrame& frame);

struct MemberSpec {
    const char* name;
    DISPID id;
    MemberKind kind;
    int slot;  // vtable slot; IDispatch holds 0 to 6
    std::uint8_t paramCount;
    std::array<ParamSpec, 6> params;
    MemberCall call;
    // The vtable slot of the C++ member that call reaches, read from the
    // compiler's member pointer (the Itanium C++ ABI both builds use), so a
    // test can check it against slot.
    int (*vtableSlot)();

    std::span<const ParamSpec> Params() const { return {params.data(), paramCount}; }
    bool HasResult() const { return paramCount > 0 && params[paramCount - 1].direction == ParamDirection::Result; }
    // Arguments a late-bound caller passes: every parameter but the result.
    unsigned ArgumentCount() const { return paramCount - (HasResult() ? 1u : 0u); }
};

// The 56 members in slot order (slot 7 first).
std::span<const MemberSpec> Members();

// Case-insensitive, as COM callers expect (ASCII names). Null when unknown.
const MemberSpec* FindMemberByName(std::u16string_view name);
// The member of that DISPID that the invoke flags ask for (a property has a get
// and a put member under one DISPID). Null when there is none.
const MemberSpec* FindMember(DISPID id, WORD flags);

}  // namespace corvex::automation
