// Every member answers the same through the vtable, through Invoke by DISPID
// and through Invoke by name: the session members on a handle that names no
// session (their Invalid column), and the properties set one way and read
// back the others.
#include <gtest/gtest.h>

#include <functional>

#include "host.h"
#include "late_bound.h"

namespace host {
namespace {

// No test opens this handle, so every session member takes its invalid-handle path.
constexpr LONG kNoSession = 424242;

Variant Long(LONG value) { return Variant::Long(value); }
Variant Bool(bool value) { return Variant::Bool(value); }
Variant Text(std::u16string_view text) { return Variant::Text(text); }
// Variant has no VT_I8 factory, so the tag and value are set by hand.
Variant Hyper(LONGLONG value) {
    Variant v;
    v.get()->vt = VT_I8;
    v.get()->llVal = value;
    return v;
}

// The vtable call of one member, its result turned into a variant.
using EarlyCall = std::function<HRESULT(ISocketLibrary&, Variant&)>;

// Wraps any member of the form member(handle, T* out) so every row can be called alike. T starts
// value-initialised, the call is made on kNoSession, and wrap turns the result into the Variant
// the test compares.
template <typename T>
EarlyCall Early(HRESULT (STDMETHODCALLTYPE ISocketLibrary::*member)(LONG, T*), Variant (*wrap)(T)) {
    return [member, wrap](ISocketLibrary& object, Variant& out) {
        T value{};
        const HRESULT hr = (object.*member)(kNoSession, &value);
        out = wrap(value);
        return hr;
    };
}

// Holds one row per session member: the name and fixed DISPID for both late paths, the arguments
// after the handle, the value every path must yield, and the vtable call.
struct InvalidRow {
    const char16_t* name;
    DISPID id;  // as the interface fixes it
    std::function<std::vector<Variant>()> arguments;  // after the handle
    std::function<Variant()> expected;
    EarlyCall early;
};

// Takes ownership of the returned BSTR: it copies the text into a Variant, then frees the BSTR. A
// null BSTR gives an empty text.
Variant BstrResult(BSTR text) {
    Variant v = Text(std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
    SysFreeString(text);
    return v;
}

std::vector<InvalidRow> InvalidRows() {
    // The factories build fresh Variants on each call, because Variant cannot be copied and each
    // path needs its own.
    auto none = [] { return std::vector<Variant>{}; };
    auto one = [](std::function<Variant()> make) {
        return [make] {
            std::vector<Variant> v;
            v.push_back(make());
            return v;
        };
    };
    auto boolFalse = [] { return Bool(false); };
    auto zero = [] { return Long(0); };
    auto empty = [] { return Text(u""); };
    return {
        {u"TextToBuffer", 204, one([] { return Text(u"x"); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             Bstr text(u"x");
             // Out values start at -7 so that a member which never writes its result fails the
             // check: Bool(-7) is true and Long(-7) is not 0.
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.TextToBuffer(kNoSession, text.get(), &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"TextFromBuffer", 205, none, empty, Early<BSTR>(&ISocketLibrary::TextFromBuffer, BstrResult)},
        {u"IntegerToBuffer", 206, one([] { return Long(5); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.IntegerToBuffer(kNoSession, 5, &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"IntegerFromBuffer", 207, none, zero, Early<LONG>(&ISocketLibrary::IntegerFromBuffer, Long)},
        {u"BooleanToBuffer", 208, one([] { return Bool(true); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.BooleanToBuffer(kNoSession, VARIANT_TRUE, &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"BooleanFromBuffer", 209, none, boolFalse,
         Early<VARIANT_BOOL>(&ISocketLibrary::BooleanFromBuffer, [](VARIANT_BOOL b) { return Bool(b != 0); })},
        {u"BytesToBuffer", 210, one([] { return Variant::Bytes({1, 2, 3}); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             Variant bytes = Variant::Bytes({1, 2, 3});
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.BytesToBuffer(kNoSession, bytes.get(), &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"BytesFromBuffer", 211, none, zero,
         [](ISocketLibrary& o, Variant& out) { return o.BytesFromBuffer(kNoSession, out.get()); }},
        {u"CloseSession", 216, none, boolFalse,
         Early<VARIANT_BOOL>(&ISocketLibrary::CloseSession, [](VARIANT_BOOL b) { return Bool(b != 0); })},
        {u"GetPeerState", 218, none, zero, Early<LONG>(&ISocketLibrary::GetPeerState, Long)},
        {u"SendPacket", 219, [] {
             // Passes two arguments after the handle, in parameter order (7, then true), matching
             // the vtable call below.
             std::vector<Variant> v;
             v.push_back(Long(7));
             v.push_back(Bool(true));
             return v;
         },
         boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.SendPacket(kNoSession, 7, VARIANT_TRUE, &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"GetOkayCount", 222, one([] { return Long(0); }), zero,
         [](ISocketLibrary& o, Variant& out) {
             LONG n = -7;
             HRESULT hr = o.GetOkayCount(kNoSession, 0, &n);
             out = Long(n);
             return hr;
         }},
        {u"GetOkaySize", 223, one([] { return Long(0); }), zero,
         [](ISocketLibrary& o, Variant& out) {
             LONG n = -7;
             HRESULT hr = o.GetOkaySize(kNoSession, 0, &n);
             out = Long(n);
             return hr;
         }},
        {u"GetFreeRoom", 224, none, zero, Early<LONG>(&ISocketLibrary::GetFreeRoom, Long)},
        {u"GetMoniker", 225, none, zero, Early<LONG>(&ISocketLibrary::GetMoniker, Long)},
        {u"SetMoniker", 226, one([] { return Long(9); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.SetMoniker(kNoSession, 9, &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"GetRemoteAddress", 227, none, empty, Early<BSTR>(&ISocketLibrary::GetRemoteAddress, BstrResult)},
        {u"GetRemotePort", 228, none, zero, Early<LONG>(&ISocketLibrary::GetRemotePort, Long)},
        {u"GetUsername", 201, none, empty, Early<BSTR>(&ISocketLibrary::GetUsername, BstrResult)},
        {u"Int64ToBuffer", 220, one([] { return Hyper(-2); }), boolFalse,
         [](ISocketLibrary& o, Variant& out) {
             VARIANT_BOOL ok = -7;
             HRESULT hr = o.Int64ToBuffer(kNoSession, -2, &ok);
             out = Bool(ok);
             return hr;
         }},
        {u"Int64FromBuffer", 221, none, [] { return Hyper(0); }, Early<LONGLONG>(&ISocketLibrary::Int64FromBuffer, Hyper)},
        {u"ServerConnection", 244, none, boolFalse,
         Early<VARIANT_BOOL>(&ISocketLibrary::ServerConnection, [](VARIANT_BOOL b) { return Bool(b != 0); })},
    };
}

// Each row is checked three ways: through the vtable, through Invoke by its fixed DISPID, and
// through Invoke by the DISPID its name resolves to.
TEST(Members, EverySessionMemberGivesItsInvalidResultOnEveryPathAndLeavesLastErrorAlone) {
    Library library;
    for (const InvalidRow& row : InvalidRows()) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        Variant expected = row.expected();

        Variant early;
        // The early call must still succeed; the invalid handle shows only in the value it
        // returns.
        EXPECT_EQ(row.early(*library.get(), early), S_OK);
        EXPECT_TRUE(SameValue(*early, *expected)) << Describe(*early) << " vs " << Describe(*expected);

        Variant handle = Long(kNoSession);
        std::vector<Variant> rest = row.arguments();
        // args points into handle and rest, which must stay alive until the late calls finish.
        std::vector<const VARIANT*> args{&*handle};
        for (const Variant& v : rest) args.push_back(&*v);
        const DISPID byName = IdOfName(library.get(), row.name);
        // The name must resolve to the interface's fixed DISPID; otherwise the two late paths
        // would test different members.
        EXPECT_EQ(byName, row.id);
        for (DISPID id : {row.id, byName}) {
            LateResult late;
            // Both flags are set together, the way callers pass them when they cannot tell a
            // method from a property get.
            Invoke(library.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, late);
            EXPECT_EQ(late.hr, S_OK);
            EXPECT_TRUE(SameValue(*late.value, *expected)) << Describe(*late.value);
        }
    }
    // LastError is read only after every row has run, so one check covers all of them.
    LONG lastError = -1;
    library->get_LastError(&lastError);
    EXPECT_EQ(lastError, 0) << "an invalid handle is not reported in LastError (BytesToBuffer sets it to 0)";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Also serves as an index into PropertyRow's arrays: path k writes value k.
enum class Path { Vtable, ByDispid, ByName };

struct PropertyRow {
    const char16_t* name;
    DISPID id;
    // Exactly one pair of accessors is set, either text or long. Put chooses by putText and Get by
    // getText.
    HRESULT (STDMETHODCALLTYPE ISocketLibrary::*putText)(BSTR);
    HRESULT (STDMETHODCALLTYPE ISocketLibrary::*getText)(BSTR*);
    HRESULT (STDMETHODCALLTYPE ISocketLibrary::*putLong)(LONG);
    HRESULT (STDMETHODCALLTYPE ISocketLibrary::*getLong)(LONG*);
    // What each path writes, and what reading it back must give.
    std::u16string texts[3];
    LONG longs[3];
    // This usually equals longs, but SocksVersion reads back 4 after 260 is written.
    LONG readBack[3];
};

using I = ISocketLibrary;
// Each row lists three values, written in turn through the vtable, by DISPID and by name. The
// values written within a row differ, so each read shows which write it saw.
const PropertyRow kProperties[] = {
    {u"SecurityMode", 229, nullptr, nullptr, &I::put_SecurityMode, &I::get_SecurityMode, {}, {2, 1, 0}, {2, 1, 0}},
    {u"PublicKey", 230, &I::put_PublicKey, &I::get_PublicKey, nullptr, nullptr, {u"AQID", u"BAUG", u"BwgJ"}, {}, {}},
    {u"PrivateKey", 231, &I::put_PrivateKey, &I::get_PrivateKey, nullptr, nullptr, {u"CgsM", u"DQ4P", u"EBES"}, {}, {}},
    {u"SecretKey", 232, &I::put_SecretKey, &I::get_SecretKey, nullptr, nullptr, {u"s\u00e9cret", u"two", u"3"}, {}, {}},
    {u"Fingerprints", 233, &I::put_Fingerprints, &I::get_Fingerprints, nullptr, nullptr, {u"fp1", u"fp2", u"fp3"}, {}, {}},
    {u"ClientAddress", 237, &I::put_ClientAddress, &I::get_ClientAddress, nullptr, nullptr,
     {u"127.0.0.1", u"127.0.0.2", u""}, {}, {}},
    {u"ServerAddress", 238, &I::put_ServerAddress, &I::get_ServerAddress, nullptr, nullptr,
     {u"127.0.0.3", u"", u"127.0.0.4"}, {}, {}},
    {u"SocksServer", 240, &I::put_SocksServer, &I::get_SocksServer, nullptr, nullptr, {u"proxy", u"p2", u""}, {}, {}},
    {u"SocksPort", 241, nullptr, nullptr, &I::put_SocksPort, &I::get_SocksPort, {}, {1080, 1081, 0}, {1080, 1081, 0}},
    {u"SocksUsername", 242, &I::put_SocksUsername, &I::get_SocksUsername, nullptr, nullptr, {u"ann", u"bo", u""}, {}, {}},
    {u"SocksPassword", 243, &I::put_SocksPassword, &I::get_SocksPassword, nullptr, nullptr, {u"pw", u"", u"x"}, {}, {}},
    {u"SocksVersion", 217, nullptr, nullptr, &I::put_SocksVersion, &I::get_SocksVersion, {}, {260, 5, 4}, {4, 5, 4}},
};

void Put(ISocketLibrary* object, const PropertyRow& row, Path path, int k) {
    // value is used only by the late paths; the vtable branch makes its own Bstr or passes the
    // long directly.
    Variant value = row.putText ? Variant::Text(row.texts[k]) : Variant::Long(row.longs[k]);
    if (path == Path::Vtable) {
        if (row.putText) {
            Bstr text(row.texts[k]);
            // An ASSERT in a void helper only returns from Put, so the caller's loop still goes on
            // to the reads.
            ASSERT_EQ((object->*row.putText)(text.get()), S_OK);
        } else {
            ASSERT_EQ((object->*row.putLong)(row.longs[k]), S_OK);
        }
        return;
    }
    // On the name path the DISPID is looked up afresh on each call.
    const DISPID id = path == Path::ByDispid ? row.id : IdOfName(object, row.name);
    LateResult late;
    // A put passes its one value, and Invoke names it DISPID_PROPERTYPUT.
    Invoke(object, id, DISPATCH_PROPERTYPUT, {&*value}, late);
    ASSERT_EQ(late.hr, S_OK);
}

// Uses EXPECT rather than ASSERT because Get returns a value. After a failure the read-back
// comparison still runs and reports what came back.
Variant Get(ISocketLibrary* object, const PropertyRow& row, Path path) {
    if (path == Path::Vtable) {
        if (row.getText) {
            Bstr text;
            // out() frees and nulls the BSTR first, so the getter writes into an empty slot.
            EXPECT_EQ((object->*row.getText)(text.out()), S_OK);
            return Variant::Text(text.str());
        }
        // The value stays -1 if the getter writes nothing.
        LONG value = -1;
        EXPECT_EQ((object->*row.getLong)(&value), S_OK);
        return Variant::Long(value);
    }
    const DISPID id = path == Path::ByDispid ? row.id : IdOfName(object, row.name);
    LateResult late;
    Invoke(object, id, DISPATCH_PROPERTYGET, {}, late);
    EXPECT_EQ(late.hr, S_OK);
    // Moved out because Variant cannot be copied.
    return std::move(late.value);
}

// For each property, path k writes value k and then all three paths must read it back. That makes
// nine reads per row, checking every writer against every reader.
TEST(Members, EveryPropertyReadsBackOnEveryPathWhatAnyPathWrote) {
    Library library;
    const Path paths[] = {Path::Vtable, Path::ByDispid, Path::ByName};
    for (const PropertyRow& row : kProperties) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        for (int k = 0; k < 3; ++k) {
            Put(library.get(), row, paths[k], k);
            // Text rows expect the text that was written; long rows expect readBack, which may
            // differ from what was written.
            Variant expected = row.putText ? Variant::Text(row.texts[k]) : Variant::Long(row.readBack[k]);
            for (Path reader : paths) {
                Variant got = Get(library.get(), row, reader);
                EXPECT_TRUE(SameValue(*got, *expected)) << "written by path " << k << ": " << Describe(*got);
            }
        }
    }
}

TEST(Members, ReadOnlyPropertiesAgreeOnEveryPathAndRefuseAPut) {
    Library library;
    // Each read-only property must give the same value by DISPID and by name. A put by DISPID must
    // be refused as an unknown member.
    for (auto [name, id] : {std::pair{u"LastError", 235}, std::pair{u"LocalIPList", 236}}) {
        LateResult byId, byName, put;
        Invoke(library.get(), id, DISPATCH_PROPERTYGET, {}, byId);
        Invoke(library.get(), IdOfName(library.get(), name), DISPATCH_PROPERTYGET, {}, byName);
        EXPECT_EQ(byId.hr, S_OK);
        EXPECT_TRUE(SameValue(*byId.value, *byName.value));
        Variant value = Variant::Long(1);
        Invoke(library.get(), id, DISPATCH_PROPERTYPUT, {&*value}, put);
        EXPECT_EQ(put.hr, DISP_E_MEMBERNOTFOUND);
    }
    // The vtable's LocalIPList must match the late-bound one. LastError is read here, but its
    // value is not checked.
    LONG lastError = -1;
    Bstr list;
    library->get_LastError(&lastError);
    library->get_LocalIPList(list.out());
    LateResult late;
    Invoke(library.get(), 236, DISPATCH_PROPERTYGET, {}, late);
    EXPECT_TRUE(SameValue(*late.value, *Variant::Text(list.str())));
}

TEST(Members, NamesAreFoundWithoutRegardToLetterCaseAndUnknownNamesAreRefused) {
    Library library;
    // Lower-case and upper-case spellings both resolve to the fixed DISPIDs.
    EXPECT_EQ(IdOfName(library.get(), u"getusername"), 201);
    EXPECT_EQ(IdOfName(library.get(), u"SOCKSVERSION"), 217);
    std::u16string unknown = u"NoSuchMember";
    LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(unknown.data())};
    // id starts at 0, so the check below shows that the object wrote DISPID_UNKNOWN.
    DISPID id = 0;
    EXPECT_EQ(library->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST(Members, LateBoundCallsCheckTheirArguments) {
    Library library;
    // 1 << 40 fits a VT_I8 but not a LONG, so coercing it to the handle must overflow.
    Variant handle = Variant::Long(kNoSession), text = Variant::Text(u"x"), tooBig = Hyper(1LL << 40);
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        std::vector<const VARIANT*> args;
        HRESULT expected;
    } cases[] = {
        {"missing argument", 218, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
        {"extra argument", 218, DISPATCH_METHOD, {&*handle, &*handle}, DISP_E_BADPARAMCOUNT},
        {"text for a long", 218, DISPATCH_METHOD, {&*text}, DISP_E_TYPEMISMATCH},
        {"long out of range", 218, DISPATCH_METHOD, {&*tooBig}, DISP_E_OVERFLOW},
        {"unknown DISPID", 300, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
        {"put on a method", 218, DISPATCH_PROPERTYPUT, {&*handle}, DISP_E_MEMBERNOTFOUND},
    };
    // Every case uses DISPID 218, a method taking one handle, except the unknown DISPID 300.
    for (const Case& c : cases) {
        LateResult late;
        Invoke(library.get(), c.id, c.flags, c.args, late);
        EXPECT_EQ(late.hr, c.expected) << c.what;
    }
}

// SocksPort (DISPID 241) takes a long. Each argument must be coerced to it, and the value is then
// read back through the vtable.
TEST(Members, ArgumentsArriveCoercedByValueAndByReference) {
    Library library;
    LONG referenced = 1082;
    Variant inner = Variant::Long(1083);
    // These raw VARIANTs are never cleared because none of them owns memory. The by-reference ones
    // point at referenced and inner, which outlive the loop.
    VARIANT asShort, asDouble, asRefLong, asRefVariant;
    asShort.vt = VT_I2;
    asShort.iVal = 1080;
    asDouble.vt = VT_R8;
    asDouble.dblVal = 1081.0;
    asRefLong.vt = VT_BYREF | VT_I4;
    asRefLong.plVal = &referenced;
    asRefVariant.vt = VT_BYREF | VT_VARIANT;
    // This is a by-reference VARIANT pointing at another VARIANT, the way a script passes its
    // variables.
    asRefVariant.pvarVal = inner.get();
    const std::pair<const VARIANT*, LONG> cases[] = {
        {&asShort, 1080}, {&asDouble, 1081}, {&asRefLong, 1082}, {&asRefVariant, 1083}};
    for (auto [argument, expected] : cases) {
        LateResult late;
        Invoke(library.get(), 241, DISPATCH_PROPERTYPUT, {argument}, late);
        EXPECT_EQ(late.hr, S_OK) << argument->vt;
        LONG port = 0;
        library->get_SocksPort(&port);
        EXPECT_EQ(port, expected) << argument->vt;
    }
}

}  // namespace
}  // namespace host

#include <thread>

namespace host {
namespace {

// The object belongs to its thread: a call from another one is refused rather
// than left to race the engine, and a late-bound caller learns it through
// EXCEPINFO.
TEST(Members, ACallFromAnotherThreadIsRefused) {
    Library library;
    HRESULT early = S_OK;
    LateResult late;
    // The lambda captures by reference, so join must come before the checks read early and late.
    std::thread other([&] {
        LONG mode = 0;
        early = library->get_SecurityMode(&mode);
        // The late path must report the refusal as DISP_E_EXCEPTION, not as the vtable's HRESULT.
        Invoke(library.get(), 229, DISPATCH_PROPERTYGET, {}, late);
    });
    other.join();
    EXPECT_EQ(early, RPC_E_WRONG_THREAD);
    EXPECT_EQ(late.hr, DISP_E_EXCEPTION);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The members that are neither per-session nor properties, each called the
// three ways with the same arguments.
class ThreePaths {
public:
    explicit ThreePaths(Library& library) : library_(library) {}
    // Invoke by the fixed DISPID and by the name's DISPID; both results.
    std::pair<LateResult, LateResult> Late(DISPID id, const char16_t* name, const std::vector<const VARIANT*>& args) {
        std::pair<LateResult, LateResult> results;
        // Both calls use the same args and must succeed. Both results are returned so each test
        // can compare the values.
        Invoke(library_.get(), id, DISPATCH_METHOD, args, results.first);
        Invoke(library_.get(), IdOfName(library_.get(), name), DISPATCH_METHOD, args, results.second);
        EXPECT_EQ(results.first.hr, S_OK);
        EXPECT_EQ(results.second.hr, S_OK);
        return results;
    }

private:
    Library& library_;
};

TEST(Members, KeyFingerprintAndCompressionMembersAgreeOnEveryPath) {
    Library library;
    ThreePaths paths(library);

    // GenerateKeypair: [out] texts by reference (as VBScript passes its
    // variables) and through the vtable; each path's pair has a fingerprint.
    Bstr publicKey, privateKey;
    VARIANT_BOOL made = 0;
    // The vtable pair stays in publicKey and privateKey and feeds TakeFingerprint below.
    ASSERT_EQ(library->GenerateKeypair(publicKey.out(), privateKey.out(), &made), S_OK);
    EXPECT_EQ(made, VARIANT_TRUE);
    Variant outPublic, outPrivate;
    VARIANT refPublic, refPrivate;
    // Each by-reference VARIANT points at an owning Variant, so any BSTR the object writes there
    // is freed with outPublic and outPrivate.
    refPublic.vt = refPrivate.vt = VT_BYREF | VT_VARIANT;
    refPublic.pvarVal = outPublic.get();
    refPrivate.pvarVal = outPrivate.get();
    LateResult generated;
    Invoke(library.get(), 202, DISPATCH_METHOD, {&refPublic, &refPrivate}, generated);
    ASSERT_EQ(generated.hr, S_OK);
    EXPECT_TRUE(SameValue(*generated.value, *Variant::Bool(true)));
    ASSERT_EQ((*outPublic).vt, VT_BSTR);
    ASSERT_EQ((*outPrivate).vt, VT_BSTR);
    // Only a loose size relation between the late-bound keys is checked: the private text must be
    // longer than half the public one.
    EXPECT_GT(SysStringLen((*outPrivate).bstrVal), SysStringLen((*outPublic).bstrVal) / 2);

    // TakeFingerprint: the same text on every path, 24 characters.
    Bstr early;
    library->TakeFingerprint(publicKey.get(), early.out());
    // The vtable result is the reference value for both late paths.
    EXPECT_EQ(early.str().size(), 24u);
    Variant key = Variant::Text(publicKey.str());
    auto [byId, byName] = paths.Late(203, u"TakeFingerprint", {&*key});
    EXPECT_TRUE(SameValue(*byId.value, *Variant::Text(early.str())));
    EXPECT_TRUE(SameValue(*byName.value, *Variant::Text(early.str())));

    // CompressData / DecompressData: the variable passed by reference is
    // replaced on every path, and the round trip gives the bytes back.
    const std::vector<unsigned char> original(3000, 'z');
    // Three separate copies are made, one per path, since each call replaces its variable.
    Variant viaVtable = Variant::Bytes(original), viaId = Variant::Bytes(original), viaName = Variant::Bytes(original);
    VARIANT_BOOL done = 0;
    library->CompressData(viaVtable.get(), &done);
    EXPECT_EQ(done, VARIANT_TRUE);
    // 3000 identical bytes must come out shorter once compressed.
    EXPECT_LT(viaVtable.bytes().size(), original.size());
    VARIANT refId, refName;
    refId.vt = refName.vt = VT_BYREF | VT_VARIANT;
    refId.pvarVal = viaId.get();
    refName.pvarVal = viaName.get();
    LateResult compressedById, compressedByName;
    Invoke(library.get(), 234, DISPATCH_METHOD, {&refId}, compressedById);
    Invoke(library.get(), IdOfName(library.get(), u"compressdata"), DISPATCH_METHOD, {&refName}, compressedByName);
    // The late paths must replace their variables with the same bytes the vtable produced.
    EXPECT_EQ(viaId.bytes(), viaVtable.bytes());
    EXPECT_EQ(viaName.bytes(), viaVtable.bytes());
    LateResult back;
    // DISPID 239 decompresses viaId in place through refId, which still points at it.
    Invoke(library.get(), 239, DISPATCH_METHOD, {&refId}, back);
    EXPECT_TRUE(SameValue(*back.value, *Variant::Bool(true)));
    EXPECT_EQ(viaId.bytes(), original);
    library->DecompressData(viaVtable.get(), &done);
    EXPECT_EQ(viaVtable.bytes(), original);
    Variant notBytes = Variant::Long(5);
    // A VT_I4 is refused with false and left as it was.
    library->DecompressData(notBytes.get(), &done);
    EXPECT_EQ(done, VARIANT_FALSE);
    EXPECT_TRUE(SameValue(*notBytes, *Variant::Long(5))) << "a value that is no array is left alone";
}

TEST(Members, ListeningAndOpeningMembersAgreeOnEveryPath) {
    // other listens and accepts, and library opens sessions to it.
    Library library, other;
    const LONG port = other.Listen();
    VARIANT_BOOL listening = VARIANT_FALSE;
    other->IsListening(&listening);
    EXPECT_EQ(listening, VARIANT_TRUE);
    LateResult isById, isByName;
    Invoke(other.get(), 214, DISPATCH_METHOD, {}, isById);
    Invoke(other.get(), IdOfName(other.get(), u"IsListening"), DISPATCH_METHOD, {}, isByName);
    EXPECT_TRUE(SameValue(*isById.value, *Variant::Bool(true)));
    EXPECT_TRUE(SameValue(*isByName.value, *Variant::Bool(true)));

    // StopListening by name, StartListening by DISPID on the same port.
    LateResult stopped, started;
    Invoke(other.get(), IdOfName(other.get(), u"StopListening"), DISPATCH_METHOD, {}, stopped);
    EXPECT_EQ(stopped.hr, S_OK);
    other->IsListening(&listening);
    EXPECT_EQ(listening, VARIANT_FALSE);
    Variant portArgument = Variant::Long(port);
    // Restarting on the port that was just freed must succeed by DISPID.
    Invoke(other.get(), 212, DISPATCH_METHOD, {&*portArgument}, started);
    EXPECT_TRUE(SameValue(*started.value, *Variant::Bool(true)));

    // OpenSession: a pending handle from each path.
    other.sink().onRequest = AcceptWith();
    Variant host = Variant::Text(u"127.0.0.1"), protocol = Variant::Text(u"p"), empty = Variant::Text(u"");
    LateResult byId, byName;
    // Argument order is host, port, protocol, user, password; user and password are both the empty
    // text.
    Invoke(library.get(), 215, DISPATCH_METHOD, {&*host, &*portArgument, &*protocol, &*empty, &*empty}, byId);
    Invoke(library.get(), IdOfName(library.get(), u"OpenSession"), DISPATCH_METHOD,
           {&*host, &*portArgument, &*protocol, &*empty, &*empty}, byName);
    const LONG early = library.Open(port);
    // Each path must give a non-zero handle in state 1 right after opening, before any messages
    // are pumped.
    for (LONG handle : {(*byId.value).lVal, (*byName.value).lVal, early}) {
        EXPECT_NE(handle, 0);
        EXPECT_EQ(library.State(handle), 1);
    }
    // All three opens must be reported to library's sink before the pump's deadline.
    ASSERT_TRUE(PumpUntil([&] { return library.sink().Count(DISPID_OnSessionOpen) == 3; }));
}

}  // namespace
}  // namespace host
