/*
 * Builds at compile time the table that maps each ISocketLibrary member to its name, DISPID, kind,
 * vtable slot and parameter list, together with the function that calls it. Member checks every
 * entry against the member's real signature with SignatureFits, and a static_assert checks that
 * the entries run in vtable order from slot 7. FindMemberByName serves name lookup without regard
 * to ASCII case, and FindMember serves Invoke, matching the DISPID and the call flags so that a
 * get and a put sharing one DISPID are told apart by kind.
 */
#include "automation/dispatch_table.h"

#include <cstring>
#include <initializer_list>

#include "automation/member_call.h"

namespace corvex::automation {
namespace {

using K = MemberKind;
using T = ParamType;
using D = ParamDirection;

// Shorthands for the four parameter directions, so each table entry reads as its signature.
constexpr ParamSpec In(const char* name, T type) { return {name, type, D::In}; }
constexpr ParamSpec Out(const char* name, T type) { return {name, type, D::Out}; }
constexpr ParamSpec InOut(const char* name, T type) { return {name, type, D::InOut}; }
constexpr ParamSpec Result(const char* name, T type) { return {name, type, D::Result}; }
// The session handle that opens most members' parameter lists.
constexpr ParamSpec kHandle = In("aHandle", T::Long);

// A pointer to a virtual member holds 1 + the slot's byte offset in its first
// word under the Itanium C++ ABI; -1 when it names no virtual member.
template <auto kMember>
int VtableSlotOf() {
    // Mirrors the two words of a member pointer in that ABI: the function word and the
    // this-adjustment.
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } representation;
    // Member pointers are two words in that ABI; another size would break the copy below.
    static_assert(sizeof(kMember) == sizeof(Representation));
    // The template parameter is not an object with an address, so it is copied into one for
    // memcpy.
    auto member = kMember;
    std::memcpy(&representation, &member, sizeof representation);
    // An even first word is a plain function address, not a virtual one, and a nonzero adjustment
    // means a base other than the first; both give -1.
    if ((representation.pointer & 1) == 0 || representation.adjustment != 0) return -1;
    // Example on a 64-bit target: slot 7 lies at byte offset 56, the word holds 57, and (57 - 1) /
    // 8 gives 7.
    return static_cast<int>((representation.pointer - 1) / sizeof(void*));
}

// consteval makes the throw below fail compilation rather than run. The entry stores
// CallMember<kMember>, which Invoke uses to reach the member, and VtableSlotOf<kMember>, which
// computes the member's real slot when called.
template <auto kMember>
consteval MemberSpec Member(const char* name, DISPID id, K kind, int slot, std::initializer_list<ParamSpec> params) {
    MemberSpec spec{name, id, kind, slot, static_cast<std::uint8_t>(params.size()), {}, &CallMember<kMember>,
                    &VtableSlotOf<kMember>};
    std::size_t i = 0;
    // Parameters are copied in declaration order, the order SignatureFits compares against.
    for (const ParamSpec& p : params) spec.params[i++] = p;
    // A compile error here means the table and the header disagree.
    if (!SignatureFits(kMember, spec.params.data(), params.size())) throw "member signature and table differ";
    return spec;
}

using I = ISocketLibrary;

// Entries follow ISocketLibrary's declaration order, one for each of slots 7 to 62, while DISPIDs
// follow no order: GetUsername is 201 and SocksVersion 217. A get and a put of one property share
// a name and a DISPID and differ only in kind; StopListening takes no parameters at all.
constexpr std::array<MemberSpec, 56> kMembers = {
    Member<&I::GenerateKeypair>("GenerateKeypair", 202, K::Method, 7,
                                {Out("aPublicKey", T::Text), Out("aPrivateKey", T::Text), Result("Value", T::Boolean)}),
    Member<&I::TakeFingerprint>("TakeFingerprint", 203, K::Method, 8,
                                {In("aPublicKey", T::Text), Result("Value", T::Text)}),
    Member<&I::TextToBuffer>("TextToBuffer", 204, K::Method, 9,
                             {kHandle, In("aValue", T::Text), Result("Value", T::Boolean)}),
    Member<&I::TextFromBuffer>("TextFromBuffer", 205, K::Method, 10, {kHandle, Result("Value", T::Text)}),
    Member<&I::IntegerToBuffer>("IntegerToBuffer", 206, K::Method, 11,
                                {kHandle, In("aValue", T::Long), Result("Value", T::Boolean)}),
    Member<&I::IntegerFromBuffer>("IntegerFromBuffer", 207, K::Method, 12, {kHandle, Result("Value", T::Long)}),
    Member<&I::BooleanToBuffer>("BooleanToBuffer", 208, K::Method, 13,
                                {kHandle, In("aValue", T::Boolean), Result("Value", T::Boolean)}),
    Member<&I::BooleanFromBuffer>("BooleanFromBuffer", 209, K::Method, 14, {kHandle, Result("Value", T::Boolean)}),
    Member<&I::BytesToBuffer>("BytesToBuffer", 210, K::Method, 15,
                              {kHandle, InOut("aValue", T::Variant), Result("Value", T::Boolean)}),
    Member<&I::BytesFromBuffer>("BytesFromBuffer", 211, K::Method, 16, {kHandle, Result("Value", T::Variant)}),
    Member<&I::StartListening>("StartListening", 212, K::Method, 17,
                               {In("aPort", T::Long), Result("Value", T::Boolean)}),
    Member<&I::StopListening>("StopListening", 213, K::Method, 18, {}),
    Member<&I::IsListening>("IsListening", 214, K::Method, 19, {Result("Value", T::Boolean)}),
    Member<&I::OpenSession>("OpenSession", 215, K::Method, 20,
                            {In("aHost", T::Text), In("aPort", T::Long), In("aProtocol", T::Text),
                             In("aUsername", T::Text), In("aPassword", T::Text), Result("Value", T::Long)}),
    Member<&I::CloseSession>("CloseSession", 216, K::Method, 21, {kHandle, Result("Value", T::Boolean)}),
    Member<&I::GetPeerState>("GetPeerState", 218, K::Method, 22, {kHandle, Result("Value", T::Long)}),
    Member<&I::SendPacket>("SendPacket", 219, K::Method, 23,
                           {kHandle, In("aCode", T::Long), In("aNeedOkay", T::Boolean), Result("Value", T::Boolean)}),
    Member<&I::GetOkayCount>("GetOkayCount", 222, K::Method, 24,
                             {kHandle, In("aCode", T::Long), Result("Value", T::Long)}),
    Member<&I::GetOkaySize>("GetOkaySize", 223, K::Method, 25,
                            {kHandle, In("aCode", T::Long), Result("Value", T::Long)}),
    Member<&I::GetFreeRoom>("GetFreeRoom", 224, K::Method, 26, {kHandle, Result("Value", T::Long)}),
    Member<&I::GetMoniker>("GetMoniker", 225, K::Method, 27, {kHandle, Result("Value", T::Long)}),
    Member<&I::SetMoniker>("SetMoniker", 226, K::Method, 28,
                           {kHandle, In("aMoniker", T::Long), Result("Value", T::Boolean)}),
    Member<&I::GetRemoteAddress>("GetRemoteAddress", 227, K::Method, 29, {kHandle, Result("Value", T::Text)}),
    Member<&I::GetRemotePort>("GetRemotePort", 228, K::Method, 30, {kHandle, Result("Value", T::Long)}),
    Member<&I::get_SecurityMode>("SecurityMode", 229, K::PropertyGet, 31, {Result("Value", T::Long)}),
    Member<&I::put_SecurityMode>("SecurityMode", 229, K::PropertyPut, 32, {In("Value", T::Long)}),
    Member<&I::get_PublicKey>("PublicKey", 230, K::PropertyGet, 33, {Result("Value", T::Text)}),
    Member<&I::put_PublicKey>("PublicKey", 230, K::PropertyPut, 34, {In("Value", T::Text)}),
    Member<&I::get_PrivateKey>("PrivateKey", 231, K::PropertyGet, 35, {Result("Value", T::Text)}),
    Member<&I::put_PrivateKey>("PrivateKey", 231, K::PropertyPut, 36, {In("Value", T::Text)}),
    Member<&I::get_SecretKey>("SecretKey", 232, K::PropertyGet, 37, {Result("Value", T::Text)}),
    Member<&I::put_SecretKey>("SecretKey", 232, K::PropertyPut, 38, {In("Value", T::Text)}),
    Member<&I::get_Fingerprints>("Fingerprints", 233, K::PropertyGet, 39, {Result("Value", T::Text)}),
    Member<&I::put_Fingerprints>("Fingerprints", 233, K::PropertyPut, 40, {In("Value", T::Text)}),
    Member<&I::get_LastError>("LastError", 235, K::PropertyGet, 41, {Result("Value", T::Long)}),
    Member<&I::get_LocalIPList>("LocalIPList", 236, K::PropertyGet, 42, {Result("Value", T::Text)}),
    Member<&I::get_ClientAddress>("ClientAddress", 237, K::PropertyGet, 43, {Result("Value", T::Text)}),
    Member<&I::put_ClientAddress>("ClientAddress", 237, K::PropertyPut, 44, {In("Value", T::Text)}),
    Member<&I::get_ServerAddress>("ServerAddress", 238, K::PropertyGet, 45, {Result("Value", T::Text)}),
    Member<&I::put_ServerAddress>("ServerAddress", 238, K::PropertyPut, 46, {In("Value", T::Text)}),
    Member<&I::get_SocksServer>("SocksServer", 240, K::PropertyGet, 47, {Result("Value", T::Text)}),
    Member<&I::put_SocksServer>("SocksServer", 240, K::PropertyPut, 48, {In("Value", T::Text)}),
    Member<&I::get_SocksPort>("SocksPort", 241, K::PropertyGet, 49, {Result("Value", T::Long)}),
    Member<&I::put_SocksPort>("SocksPort", 241, K::PropertyPut, 50, {In("Value", T::Long)}),
    Member<&I::get_SocksUsername>("SocksUsername", 242, K::PropertyGet, 51, {Result("Value", T::Text)}),
    Member<&I::put_SocksUsername>("SocksUsername", 242, K::PropertyPut, 52, {In("Value", T::Text)}),
    Member<&I::get_SocksPassword>("SocksPassword", 243, K::PropertyGet, 53, {Result("Value", T::Text)}),
    Member<&I::put_SocksPassword>("SocksPassword", 243, K::PropertyPut, 54, {In("Value", T::Text)}),
    Member<&I::GetUsername>("GetUsername", 201, K::Method, 55, {kHandle, Result("Result", T::Text)}),
    Member<&I::get_SocksVersion>("SocksVersion", 217, K::PropertyGet, 56, {Result("Value", T::Long)}),
    Member<&I::put_SocksVersion>("SocksVersion", 217, K::PropertyPut, 57, {In("Value", T::Long)}),
    Member<&I::Int64ToBuffer>("Int64ToBuffer", 220, K::Method, 58,
                              {kHandle, In("aValue", T::Hyper), Result("Result", T::Boolean)}),
    Member<&I::Int64FromBuffer>("Int64FromBuffer", 221, K::Method, 59, {kHandle, Result("Result", T::Hyper)}),
    Member<&I::CompressData>("CompressData", 234, K::Method, 60,
                             {InOut("aData", T::Variant), Result("Result", T::Boolean)}),
    Member<&I::DecompressData>("DecompressData", 239, K::Method, 61,
                               {InOut("aData", T::Variant), Result("Result", T::Boolean)}),
    Member<&I::ServerConnection>("ServerConnection", 244, K::Method, 62, {kHandle, Result("Result", T::Boolean)}),
};

// Requires entry i to claim slot 7 + i, so the first entry, GenerateKeypair, is at 7 and the last,
// entry 55, ServerConnection, is at 62. An entry inserted out of order stops compilation here.
consteval bool SlotsFollowEachOther() {
    for (std::size_t i = 0; i < kMembers.size(); ++i)
        if (kMembers[i].slot != static_cast<int>(7 + i)) return false;
    return true;
}
static_assert(SlotsFollowEachOther());

// Folds only ASCII capitals; every other character is left as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares the table's ASCII name with UTF-16 text, ignoring ASCII case.
bool SameName(const char* name, std::u16string_view text) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (i == text.size() || Lower(static_cast<char16_t>(name[i])) != Lower(text[i])) return false;
    // Text longer than the name fails here: "SocksPortX" does not match "SocksPort", while
    // "socksport" does.
    return i == text.size();
}

// Put entries answer DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF, and every other entry
// answers DISPATCH_METHOD or DISPATCH_PROPERTYGET, so a method can also be reached as a property
// get. Example: DISPID 229 with DISPATCH_PROPERTYPUT passes over get_SecurityMode and finds
// put_SecurityMode.
bool KindAnswers(MemberKind kind, WORD flags) {
    if (kind == MemberKind::PropertyPut) return (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    return (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
}

}  // namespace

// A view of the static table, valid for the whole program.
std::span<const MemberSpec> Members() { return kMembers; }

// Linear scan that returns the first match; for a property this is the get entry, whose DISPID the
// put shares, so one ID from GetIDsOfNames serves both.
const MemberSpec* FindMemberByName(std::u16string_view name) {
    for (const MemberSpec& member : kMembers)
        if (SameName(member.name, name)) return &member;
    return nullptr;
}

// Linear scan over all 56 entries; null when no entry has both this DISPID and a kind the flags
// answer.
const MemberSpec* FindMember(DISPID id, WORD flags) {
    for (const MemberSpec& member : kMembers)
        if (member.id == id && KindAnswers(member.kind, flags)) return &member;
    return nullptr;
}

}  // namespace corvex::automation
