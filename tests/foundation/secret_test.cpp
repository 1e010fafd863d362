// Secrets in memory: what a secret gives back to the allocator is zeros. This
// program replaces the global operator new and delete (with malloc and free)
// so that it can look at every block as it is freed.
#include "foundation/secret.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// While a marker is set, every freed block is searched for it.
const char* watched = nullptr;
std::size_t watchedLength = 0;
int blocksWithMarker = 0;

void Inspect(const void* block, std::size_t size) {
    if (watched == nullptr || size < watchedLength) return;
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t i = 0; i + watchedLength <= size; ++i) {
        if (std::memcmp(bytes + i, watched, watchedLength) == 0) {
            ++blocksWithMarker;
            return;
        }
    }
}

}  // namespace

// Not inlined: the compiler would otherwise pair the malloc it sees with the
// operator delete of the containers and warn about a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t size) noexcept {
    if (block != nullptr) Inspect(block, size);
    std::free(block);
}

namespace corvex {
namespace {

constexpr std::string_view kMarker = "MARKER-7f3a9c-MARKER";

// Counts the freed blocks that still hold the marker while `work` runs.
template <class Work>
int LeftBehind(Work&& work) {
    blocksWithMarker = 0;
    watched = kMarker.data();
    watchedLength = kMarker.size();
    work();
    watched = nullptr;
    return blocksWithMarker;
}

// The control: the check sees what an ordinary string leaves behind (it
// relies on the sized delete that std::allocator uses).
TEST(Secrets, AGrowingStandardStringLeavesItsOldBufferBehind) {
    const int left = LeftBehind([] {
        std::string text(kMarker);
        text.reserve(64);
        for (int i = 0; i < 200; ++i) text.push_back('x');  // reallocates
        // Freed without a wipe here: the destructor at the end of the block.
    });
    EXPECT_GE(left, 1);
}

TEST(Secrets, GrowingCopyingClearingAndDestroyingLeaveNothingBehind) {
    const int left = LeftBehind([] {
        TSecretBytes secret(kMarker);
        for (int i = 0; i < 500; ++i) secret.push_back('x');  // reallocates many times
        TSecretBytes copy = secret;
        copy.resize(4);      // the rest of the marker is wiped
        copy += kMarker;     // and written again
        TSecretBytes moved = std::move(copy);
        secret.clear();
        secret.Assign(kMarker);
        secret = moved;      // assignment wipes what was there
    });
    EXPECT_EQ(left, 0);
}

TEST(Secrets, WideSecretsWipeToo) {
    // The marker's bytes inside UTF-16 code units: search for the ASCII
    // marker widened.
    std::u16string wideMarker(kMarker.begin(), kMarker.end());
    blocksWithMarker = 0;
    watched = reinterpret_cast<const char*>(wideMarker.data());
    watchedLength = wideMarker.size() * sizeof(char16_t);
    {
        TSecretText16 password(wideMarker);
        for (int i = 0; i < 300; ++i) password.push_back(u'y');
    }
    watched = nullptr;
    EXPECT_EQ(blocksWithMarker, 0);
}

TEST(Secrets, WipeStringClearsTheWholeBufferOfAStandardString) {
    const int left = LeftBehind([] {
        std::string text;
        text.reserve(100);  // on the heap, and never reallocated below
        text = kMarker;
        text += " and some more";
        WipeString(text);
        EXPECT_TRUE(text.empty());
    });
    EXPECT_EQ(left, 0);
    // The small-string storage inside the object is zeroed too.
    std::string small = "abc";
    const char* inside = small.data();
    WipeString(small);
    EXPECT_EQ(std::string_view(inside, 3), std::string_view("\0\0\0", 3));
}

TEST(Secrets, MovedFromSecretsAreEmptyAndCopiesIndependent) {
    TSecretBytes a("one");
    TSecretBytes b = a;
    b[0] = 'O';
    EXPECT_EQ(a.view(), "one");
    EXPECT_EQ(b.view(), "One");
    TSecretBytes c = std::move(a);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the contract says so
    EXPECT_EQ(c.view(), "one");
    c = "two";
    EXPECT_EQ(c.view(), "two");
}

TEST(Secrets, SameSecretComparesWholeContents) {
    EXPECT_TRUE(SameSecret<char>("abc", "abc"));
    EXPECT_FALSE(SameSecret<char>("abc", "abd"));
    EXPECT_FALSE(SameSecret<char>("abc", "ab"));
    EXPECT_TRUE(SameSecret<char16_t>(u"", u""));
}

}  // namespace
}  // namespace corvex
