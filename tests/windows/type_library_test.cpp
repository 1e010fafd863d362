// The type library embedded in corvex.dll against the dispatch table the
// object really dispatches from: a member added, moved, renamed or retyped on
// one side only fails here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/dispatch_table.h"
#include "child_process.h"
#include "com_ref.h"
#include "corvex/socket_library.h"

namespace corvex::wintest {
namespace {

using automation::MemberKind;
using automation::Members;
using automation::MemberSpec;
using automation::ParamDirection;
using automation::ParamSpec;
using automation::ParamType;

// Only the direction bits are compared, so flags such as optional or has-default do not affect a
// match.
constexpr USHORT kDirectionFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// A parameter's shape is its element type, whether it is passed by pointer, and its direction
// flags. The type library side and the dispatch table side are both reduced to this form so they
// can be compared with ==.
struct ParamShape {
    VARTYPE type;
    bool byReference;
    USHORT flags;
    bool operator==(const ParamShape&) const = default;
};

// gtest prints this form in failure messages instead of raw bytes.
void PrintTo(const ParamShape& p, std::ostream* out) {
    *out << "{vt " << p.type << (p.byReference ? " by reference" : "") << ", flags " << p.flags << "}";
}

ParamShape ShapeIn(const ELEMDESC& element) {
    const TYPEDESC& type = element.tdesc;
    const USHORT flags = element.paramdesc.wParamFlags & kDirectionFlags;
    // Only one pointer level is unwrapped. A BSTR* [in, out] parameter becomes {VT_BSTR, true,
    // FIN|FOUT}; any other type keeps byReference false.
    if (type.vt == VT_PTR) return {type.lptdesc->vt, true, flags};
    return {type.vt, false, flags};
}

VARTYPE VariantTypeOf(ParamType type) {
    switch (type) {
        case ParamType::Long: return VT_I4;
        case ParamType::Hyper: return VT_I8;
        case ParamType::Text: return VT_BSTR;
        case ParamType::Boolean: return VT_BOOL;
        case ParamType::Variant: return VT_VARIANT;
    }
    // A ParamType value outside the switch maps to VT_EMPTY, so the comparison fails instead of
    // matching by accident.
    return VT_EMPTY;
}

ParamShape ShapeOf(const ParamSpec& p) {
    const VARTYPE type = VariantTypeOf(p.type);
    switch (p.direction) {
        // Every direction except In is passed by pointer. A Result Long, for example, maps to
        // {VT_I4, true, FOUT|FRETVAL}, matching an [out, retval] long* parameter.
        case ParamDirection::In: return {type, false, PARAMFLAG_FIN};
        case ParamDirection::Out: return {type, true, PARAMFLAG_FOUT};
        case ParamDirection::InOut: return {type, true, PARAMFLAG_FIN | PARAMFLAG_FOUT};
        case ParamDirection::Result: return {type, true, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL};
    }
    return {};
}

INVOKEKIND InvokeKindOf(MemberKind kind) {
    switch (kind) {
        case MemberKind::Method: return INVOKE_FUNC;
        case MemberKind::PropertyGet: return INVOKE_PROPERTYGET;
        case MemberKind::PropertyPut: return INVOKE_PROPERTYPUT;
    }
    // An unknown MemberKind falls back to INVOKE_FUNC.
    return INVOKE_FUNC;
}

// Each char is widened by value, so only ASCII names compare as intended.
std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// The function's name followed by its parameters' names.
std::vector<std::wstring> NamesOf(ITypeInfo* info, MEMBERID id) {
    // At most 8 names are read: the function name plus seven parameters. A longer list is cut
    // short, and the size check in the caller then fails.
    BSTR names[8] = {};
    UINT count = 0;
    if (FAILED(info->GetNames(id, names, 8, &count))) return {};
    std::vector<std::wstring> result;
    for (UINT i = 0; i < count; ++i) {
        result.emplace_back(names[i], SysStringLen(names[i]));
        // The caller owns every name GetNames returns, so each one is freed right after it is
        // copied.
        SysFreeString(names[i]);
    }
    return result;
}

class ServerTypeLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring server = BesideThisProgram(L"corvex.dll");
        // REGKIND_NONE loads the library embedded in the DLL without registering it, so these
        // tests do not depend on regsvr32 having run.
        ASSERT_EQ(LoadTypeLibEx(server.c_str(), REGKIND_NONE, library_.put()), S_OK) << "no type library in corvex.dll";
    }

    void TypeInfoOf(const GUID& guid, Ref<ITypeInfo>& info) {
        // On failure, the ASSERT returns only from this helper and info stays null, so callers
        // assert that info is non-null.
        ASSERT_EQ(library_->GetTypeInfoOfGuid(guid, info.put()), S_OK);
    }

    // The vtable side of the dual interface (its dispatch side is what
    // GetTypeInfoOfGuid gives).
    void InterfaceInfo(Ref<ITypeInfo>& info) {
        Ref<ITypeInfo> dispatch;
        TypeInfoOf(IID_ISocketLibrary, dispatch);
        HREFTYPE vtableSide = 0;
        // For a dual interface, index -1 asks for the interface (vtable) half instead of the
        // dispinterface half.
        ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableSide), S_OK);
        ASSERT_EQ(dispatch->GetRefTypeInfo(vtableSide, info.put()), S_OK);
    }

    Ref<ITypeLib> library_;
};

// Reads a type's attributes and releases them.
template <typename Check>
void WithTypeAttr(ITypeInfo* info, Check check) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The checks passed in use EXPECT only, so the lambda always returns and the attributes are
    // released.
    check(*attr);
    info->ReleaseTypeAttr(attr);
}

std::wstring HelpStringOf(ITypeInfo* info) {
    Text help;
    // The return code is ignored; a missing help string reads as empty text because Text::str
    // treats null as empty.
    info->GetDocumentation(MEMBERID_NIL, nullptr, help.put(), nullptr, nullptr);
    return help.str();
}

TEST_F(ServerTypeLibrary, LibraryHasItsIdentifierVersionLocaleAndHelpString) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_qvSocketLibrary));
    EXPECT_EQ(attr->wMajorVerNum, 3);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x409u);
    EXPECT_EQ(attr->syskind, SYS_WIN64);
    library_->ReleaseTLibAttr(attr);

    Text name;
    Text help;
    // Index -1 asks for the library's own name and help string rather than those of one of its
    // types.
    ASSERT_EQ(library_->GetDocumentation(-1, name.put(), help.put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), L"qvSocketLibrary");
    EXPECT_EQ(help.str(), L"QUORVANE Secure Socket Library");
    EXPECT_EQ(library_->GetTypeInfoCount(), 3u) << "only the interface, the events and the class";
}

struct TypeRow {
    const wchar_t* name;
    const GUID* guid;
    TYPEKIND kind;
    // The check masks the actual flags with these, so other flags may also be set:
    // FDUAL|FDISPATCHABLE|FHIDDEN still passes for ISocketLibrary.
    WORD flags;  // these must be set
    const wchar_t* help;
};

TEST_F(ServerTypeLibrary, EachTypeHasItsKindFlagsNameAndHelpString) {
    const TypeRow rows[] = {
        {L"ISocketLibrary", &IID_ISocketLibrary, TKIND_DISPATCH, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE,
         L"Dispatch interface for SocketLibrary Object"},
        {L"ISocketLibraryEvents", &DIID_ISocketLibraryEvents, TKIND_DISPATCH, 0,
         L"Events interface for SocketLibrary Object"},
        {L"SocketLibrary", &CLSID_SocketLibrary, TKIND_COCLASS, TYPEFLAG_FCANCREATE, L"SocketLibrary Object"},
    };
    for (const TypeRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << "type " << std::string(row.name, row.name + wcslen(row.name)));
        Ref<ITypeInfo> info;
        TypeInfoOf(*row.guid, info);
        ASSERT_NE(info.get(), nullptr);
        WithTypeAttr(info.get(), [&](const TYPEATTR& attr) {
            EXPECT_EQ(attr.typekind, row.kind);
            EXPECT_EQ(attr.wTypeFlags & row.flags, row.flags);
        });
        Text name;
        info->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
        EXPECT_EQ(name.str(), row.name);
        EXPECT_EQ(HelpStringOf(info.get()), row.help);
    }
}

TEST_F(ServerTypeLibrary, ClassDefaultsAreTheInterfaceAndTheEventSource) {
    Ref<ITypeInfo> coclass;
    TypeInfoOf(CLSID_SocketLibrary, coclass);
    ASSERT_NE(coclass.get(), nullptr);
    // Exactly two implemented types: the interface and the event source.
    WithTypeAttr(coclass.get(), [](const TYPEATTR& attr) { EXPECT_EQ(attr.cImplTypes, 2); });
    const struct {
        const GUID* guid;
        INT flags;
    } expected[] = {{&IID_ISocketLibrary, IMPLTYPEFLAG_FDEFAULT},
                    {&DIID_ISocketLibraryEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    // The index order matters: entry 0 must be the interface and entry 1 the events.
    for (UINT i = 0; i < 2; ++i) {
        SCOPED_TRACE(::testing::Message() << "implemented type " << i);
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, expected[i].flags);
        HREFTYPE reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
        Ref<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, implemented.put()), S_OK);
        WithTypeAttr(implemented.get(),
                     [&](const TYPEATTR& attr) { EXPECT_TRUE(IsEqualGUID(attr.guid, *expected[i].guid)); });
    }
}

TEST_F(ServerTypeLibrary, EveryTableEntryMatchesTheFunctionAtItsVtableSlot) {
    Ref<ITypeInfo> info;
    InterfaceInfo(info);
    ASSERT_NE(info.get(), nullptr);
    UINT functions = 0;
    WithTypeAttr(info.get(), [&](const TYPEATTR& attr) {
        EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
        const WORD dualAutomation = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION;
        EXPECT_EQ(attr.wTypeFlags & dualAutomation, dualAutomation);
        functions = attr.cFuncs;
    });
    // The counts must be equal, so each table entry needs exactly one function in this type and
    // the type has no functions beyond the table's.
    EXPECT_EQ(functions, Members().size()) << "a member exists on one side only";

    for (const MemberSpec& member : Members()) {
        SCOPED_TRACE(::testing::Message() << member.name << " (slot " << member.slot << ")");
        FUNCDESC* found = nullptr;
        // This is a linear search by vtable offset. Each description that does not match is
        // released at once, and the match is kept until the end of this member's checks.
        for (UINT i = 0; i < functions && found == nullptr; ++i) {
            FUNCDESC* desc = nullptr;
            ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
            // oVft is a byte offset, so the slot is scaled by the pointer size: slot 7 is 56 bytes
            // on a 64-bit build.
            if (desc->oVft == member.slot * static_cast<SHORT>(sizeof(void*)))
                found = desc;
            else
                info->ReleaseFuncDesc(desc);
        }
        ASSERT_NE(found, nullptr) << "no function of the type library at this slot";
        EXPECT_EQ(found->memid, member.id);
        EXPECT_EQ(found->invkind, InvokeKindOf(member.kind));
        EXPECT_EQ(found->funckind, FUNC_PUREVIRTUAL);
        EXPECT_EQ(found->elemdescFunc.tdesc.vt, VT_HRESULT);
        // This is an ASSERT so that a count mismatch stops the test before the parameter array is
        // indexed.
        ASSERT_EQ(found->cParams, member.paramCount);
        // A property's get and put share a DISPID, so both read the names of
        // the first of them; the table names both parameters "Value".
        const std::vector<std::wstring> names = NamesOf(info.get(), found->memid);
        // The names are the function name followed by one name per parameter, hence one more than
        // the parameter count.
        ASSERT_EQ(names.size(), member.paramCount + 1u);
        EXPECT_EQ(names[0], Widen(member.name));
        for (unsigned i = 0; i < member.paramCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "parameter " << member.params[i].name);
            // Parameters are compared by position, so a parameter order that differs between the
            // two sides fails even when the sets of types are the same.
            EXPECT_EQ(ShapeIn(found->lprgelemdescParam[i]), ShapeOf(member.params[i]));
            EXPECT_EQ(names[i + 1], Widen(member.params[i].name));
        }
        info->ReleaseFuncDesc(found);
    }
}

TEST(DispatchTable, EveryEntryCallsTheVtableSlotItNames) {
    // Each entry's vtableSlot() must equal its recorded slot, because the test above finds the
    // type library function through that recorded slot alone.
    for (const MemberSpec& member : Members()) EXPECT_EQ(member.vtableSlot(), member.slot) << member.name;
}

struct EventRow {
    const wchar_t* name;
    MEMBERID id;
    VARTYPE result;
    std::vector<const wchar_t*> paramNames;
    // paramNames and params are matched by index and hold one item per event parameter.
    std::vector<ParamShape> params;
};

const ParamShape kLongIn{VT_I4, false, PARAMFLAG_FIN};
const ParamShape kTextIn{VT_BSTR, false, PARAMFLAG_FIN};

TEST_F(ServerTypeLibrary, EventsHaveTheirDispidsParametersAndResults) {
    const std::vector<EventRow> rows = {
        {L"OnSessionOpen", 201, VT_VOID, {L"aHandle"}, {kLongIn}},
        {L"OnSessionInvoked", 202, VT_VOID, {L"aHandle"}, {kLongIn}},
        {L"OnSessionRejected", 203, VT_VOID, {L"aHandle", L"aCode"}, {kLongIn, kLongIn}},
        {L"OnSessionClosed", 204, VT_VOID, {L"aHandle", L"aCode"}, {kLongIn, kLongIn}},
        {L"OnPacketSent", 205, VT_VOID, {L"aHandle", L"aCode"}, {kLongIn, kLongIn}},
        {L"OnPacketReceived", 206, VT_VOID, {L"aHandle", L"aCode"}, {kLongIn, kLongIn}},
        {L"OnSessionRequest",
         207,
         VT_HRESULT,
         {L"aHandle", L"aProtocol", L"aUsername", L"aPassword", L"aAccept"},
         {kLongIn, kTextIn, kTextIn, {VT_BSTR, true, PARAMFLAG_FIN | PARAMFLAG_FOUT},
          {VT_BOOL, true, PARAMFLAG_FIN | PARAMFLAG_FOUT}}},
        {L"OnInvocationRejected", 208, VT_HRESULT, {L"aPipe", L"aCode"}, {kLongIn, kLongIn}},
    };
    Ref<ITypeInfo> info;
    TypeInfoOf(DIID_ISocketLibraryEvents, info);
    ASSERT_NE(info.get(), nullptr);
    UINT functions = 0;
    WithTypeAttr(info.get(), [&](const TYPEATTR& attr) { functions = attr.cFuncs; });

    std::vector<MEMBERID> seen;
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        const MEMBERID id = desc->memid;
        const EventRow* row = nullptr;
        for (const EventRow& r : rows)
            if (r.id == id) row = &r;
        // IDispatch's own functions may be listed too; they are not events.
        if (row == nullptr) {
            // Functions that are not events must have ids below the first event id, 201.
            EXPECT_LT(id, 201) << "unknown event id " << id;
            info->ReleaseFuncDesc(desc);
            continue;
        }
        seen.push_back(id);
        SCOPED_TRACE(::testing::Message() << "event " << id);
        // FUNC_DISPATCH means the event is reachable only through IDispatch::Invoke, as suits a
        // pure dispinterface.
        EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
        EXPECT_EQ(desc->invkind, INVOKE_FUNC);
        EXPECT_EQ(desc->elemdescFunc.tdesc.vt, row->result);
        const std::vector<std::wstring> names = NamesOf(info.get(), id);
        ASSERT_EQ(names.size(), row->params.size() + 1);
        EXPECT_EQ(names[0], row->name);
        ASSERT_EQ(static_cast<std::size_t>(desc->cParams), row->params.size());
        for (std::size_t p = 0; p < row->params.size(); ++p) {
            EXPECT_EQ(names[p + 1], row->paramNames[p]);
            // The event's fourth parameter passes a BSTR and the fifth a VARIANT_BOOL by reference
            // with in and out flags, so the handler can write values back.
            EXPECT_EQ(ShapeIn(desc->lprgelemdescParam[p]), row->params[p]) << "parameter " << p;
        }
        info->ReleaseFuncDesc(desc);
    }
    // Together with the per-function matching above, this count confirms that all eight events
    // were found.
    EXPECT_EQ(seen.size(), rows.size()) << "every event once";
}

}  // namespace
}  // namespace corvex::wintest
