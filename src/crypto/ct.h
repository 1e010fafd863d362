// Constant-time building blocks, and the marks of the constant-time check
// (internal to the crypto library and its check program).
//
// The check (tests/ct/ct_check.cpp, run by scripts/ct-check) runs private-key
// code under valgrind memcheck with the secret inputs marked undefined
// (MarkSecret): memcheck then reports every conditional jump, conditional
// move and memory address that depends on them. Code that must branch on a
// value derived from a secret which is public by design (the length of the
// message a decryption returns, a random value that reveals nothing) says so
// with Declassify, next to the reason. Outside valgrind the marks cost a few
// instructions and do nothing; builds without valgrind's header (Windows)
// have no marks at all.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__has_include) && !defined(_WIN32)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define CORVEX_CT_MARKS 1
#endif
#endif

namespace corvex::ct {

using Word = std::uint64_t;

// The value, with everything the compiler knows about it forgotten: masks
// stay masks and are not turned back into branches or conditional moves.
inline Word Opaque(Word value) {
    __asm__("" : "+r"(value));
    return value;
}

// All ones when `value` is not zero, else zero.
inline Word NonZeroMask(Word value) { return Opaque(Word{0} - ((value | (Word{0} - value)) >> 63)); }
// All ones when a == b, else zero.
inline Word EqualMask(Word a, Word b) { return ~NonZeroMask(a ^ b); }
// All ones when a < b (unsigned), else zero: the borrow of a - b.
inline Word LessMask(Word a, Word b) { return Opaque(Word{0} - ((a ^ ((a ^ b) | ((a - b) ^ b))) >> 63)); }
// The bit as a mask: all ones for 1, zero for 0.
inline Word BitMask(Word bit) { return Opaque(Word{0} - (bit & 1)); }
// a where the mask is set, b elsewhere.
inline Word Select(Word mask, Word a, Word b) { return (a & mask) | (b & ~mask); }

// --- marks for the check ----------------------------------------------------

// Marks bytes as secret: the check reports any branch or address on them.
inline void MarkSecret([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t count) {
#ifdef CORVEX_CT_MARKS
    VALGRIND_MAKE_MEM_UNDEFINED(bytes, count);
#endif
}

// Marks bytes as public again.
inline void MarkPublic([[maybe_unused]] const void* bytes, [[maybe_unused]] std::size_t count) {
#ifdef CORVEX_CT_MARKS
    VALGRIND_MAKE_MEM_DEFINED(bytes, count);
#endif
}

// The value, marked public: for results that are public by design. Every
// caller names the reason.
template <class T>
T Declassify(T value) {
    MarkPublic(&value, sizeof value);
    return value;
}

}  // namespace corvex::ct
