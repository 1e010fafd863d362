// The dispatch table against the interface as published: slots follow the
// C++ declaration (read from the compiler's own member pointers), DISPIDs are
// the fixed ones, and names are found whatever their letter case.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "automation/dispatch_table.h"

namespace corvex::automation {
namespace {

// Members() must hold exactly 56 entries; ASSERT stops the test at once if the count differs,
// before the loop compares each slot.
TEST(DispatchTable, EachEntrysSlotIsTheVtableSlotOfTheMemberItCalls) {
    ASSERT_EQ(Members().size(), 56u);
    for (const MemberSpec& member : Members()) EXPECT_EQ(member.vtableSlot(), member.slot) << member.name;
}

// 44 names map to 56 entries, because a property's get and put are two entries that share one
// identifier.
TEST(DispatchTable, DispidsAreTheFixedOnesAndEachNamesOneMemberOrOneProperty) {
    // The identifiers hosts bind to; a property's get and put share one.
    const std::map<std::string, DISPID> fixed = {
        {"GetUsername", 201}, {"GenerateKeypair", 202}, {"TakeFingerprint", 203}, {"TextToBuffer", 204},
        {"TextFromBuffer", 205}, {"IntegerToBuffer", 206}, {"IntegerFromBuffer", 207}, {"BooleanToBuffer", 208},
        {"BooleanFromBuffer", 209}, {"BytesToBuffer", 210}, {"BytesFromBuffer", 211}, {"StartListening", 212},
        {"StopListening", 213}, {"IsListening", 214}, {"OpenSession", 215}, {"CloseSession", 216},
        {"SocksVersion", 217}, {"GetPeerState", 218}, {"SendPacket", 219}, {"Int64ToBuffer", 220},
        {"Int64FromBuffer", 221}, {"GetOkayCount", 222}, {"GetOkaySize", 223}, {"GetFreeRoom", 224},
        {"GetMoniker", 225}, {"SetMoniker", 226}, {"GetRemoteAddress", 227}, {"GetRemotePort", 228},
        {"SecurityMode", 229}, {"PublicKey", 230}, {"PrivateKey", 231}, {"SecretKey", 232}, {"Fingerprints", 233},
        {"CompressData", 234}, {"LastError", 235}, {"LocalIPList", 236}, {"ClientAddress", 237},
        {"ServerAddress", 238}, {"DecompressData", 239}, {"SocksServer", 240}, {"SocksPort", 241},
        {"SocksUsername", 242}, {"SocksPassword", 243}, {"ServerConnection", 244}};
    std::set<std::pair<DISPID, MemberKind>> seen;
    for (const MemberSpec& member : Members()) {
        // fixed.at throws for a name missing from the map, which fails the test.
        EXPECT_EQ(fixed.at(member.name), member.id) << member.name;
        // An identifier may repeat only with a different kind, as a property's get and put do.
        EXPECT_TRUE(seen.insert({member.id, member.kind}).second) << member.name;
    }
    EXPECT_EQ(seen.size(), 56u);
    std::set<DISPID> ids;
    for (const auto& entry : fixed) ids.insert(entry.second);
    // 44 distinct values spread over the 44 numbers from 201 to 244 leave no gap and no shared
    // identifier.
    EXPECT_EQ(ids.size(), 44u) << "201 to 244 are all in use";
}

// Name lookup ignores letter case but needs the whole name, so a shorter prefix and a longer name
// both fail. Lookup by identifier picks the entry whose kind the dispatch flags ask for.
TEST(DispatchTable, LookupsFindTheMemberThatTheFlagsAskFor) {
    EXPECT_EQ(FindMemberByName(u"sOcKsPoRt")->id, 241);
    EXPECT_EQ(FindMemberByName(u"SocksPor"), nullptr);
    EXPECT_EQ(FindMemberByName(u"SocksPortX"), nullptr);
    EXPECT_EQ(FindMember(241, DISPATCH_PROPERTYGET)->kind, MemberKind::PropertyGet);
    EXPECT_EQ(FindMember(241, DISPATCH_PROPERTYPUT)->kind, MemberKind::PropertyPut);
    EXPECT_EQ(FindMember(235, DISPATCH_PROPERTYPUT), nullptr) << "LastError is read-only";
    // With both method and get flags set, the single entry with identifier 218 is found.
    EXPECT_EQ(FindMember(218, DISPATCH_METHOD | DISPATCH_PROPERTYGET)->name, std::string("GetPeerState"));
    EXPECT_EQ(FindMember(200, DISPATCH_METHOD), nullptr);
}

// A Result parameter may only be the last one. Every member has one except property puts and
// StopListening, and ArgumentCount leaves it out, so OpenSession counts 5 arguments.
TEST(DispatchTable, ResultsAreLastAndArgumentCountsLeaveThemOut) {
    for (const MemberSpec& member : Members()) {
        for (std::size_t i = 0; i + 1 < member.paramCount; ++i)
            EXPECT_NE(member.params[i].direction, ParamDirection::Result) << member.name;
        const bool put = member.kind == MemberKind::PropertyPut;
        EXPECT_EQ(member.HasResult(), !put && std::string(member.name) != "StopListening") << member.name;
    }
    EXPECT_EQ(FindMemberByName(u"OpenSession")->ArgumentCount(), 5u);
}

}  // namespace
}  // namespace corvex::automation
