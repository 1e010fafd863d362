// The class the test server serves and what it answers, shared by the server
// and the tests.
#pragma once
#include "corvex/com.h"

inline constexpr CLSID CLSID_StandinTestObject = {
    0x5A3C1E77, 0x2B4D, 0x4F61, {0x9E, 0x08, 0x71, 0xC2, 0x3D, 0x44, 0xA5, 0x10}};
inline constexpr IID IID_IStandinAnswer = {
    0x5A3C1E78, 0x2B4D, 0x4F61, {0x9E, 0x08, 0x71, 0xC2, 0x3D, 0x44, 0xA5, 0x10}};
inline constexpr LONG kStandinAnswer = 42;

struct IStandinAnswer : IUnknown {
    virtual LONG Answer() = 0;
};

// Exported by the server: objects and factories alive now, so tests can see
// that activation releases what it does not hand out.
using StandinLiveCountFunction = LONG (*)();
