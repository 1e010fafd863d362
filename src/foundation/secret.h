// Secrets in memory: the wipe, an allocator that wipes what it frees, and the
// text types that hold session secrets, passwords, private keys and what is
// derived from them (digest inputs, RSA bit strings).
//
// Contract:
//  - SecureWipe zeroes memory in a way the optimiser may not drop as a dead
//    store.
//  - Memory from TWipingAllocator is zeroed when it is freed, so a container
//    that reallocates leaves no copy of its old contents behind, and one that
//    is destroyed leaves none of its last contents.
//  - TSecretOf<Char> is a value type (copies are independent) whose buffer
//    comes from TWipingAllocator: it is wiped when the value is destroyed,
//    reassigned, cleared, shrunk or grown. Unlike std::basic_string it has no
//    small-buffer storage inside the object, so there is no copy that a move
//    or a destruction would leave unwiped. A moved-from secret is empty.
//  - Nothing here compares secrets: use SameSecret, which takes the same time
//    wherever two equally long secrets differ.
// Thread: plain values; any thread, one writer at a time.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvex {

void SecureWipe(void* bytes, std::size_t count);

// Zeroes a standard string's whole buffer (the small-string storage inside the
// object included, and the spare capacity) and empties it. For the strings
// that other interfaces hand over (std::getline, text conversions, host
// callbacks) once their contents have been copied into a secret.
template <class Char>
void WipeString(std::basic_string<Char>& text) {
    // The buffer has capacity() + 1 characters: the terminator's too.
    SecureWipe(text.data(), (text.capacity() + 1) * sizeof(Char));
    text.clear();
}

template <class T>
struct TWipingAllocator {
    using value_type = T;

    TWipingAllocator() = default;
    template <class U>
    TWipingAllocator(const TWipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept {
        SecureWipe(pointer, count * sizeof(T));
        std::allocator<T>{}.deallocate(pointer, count);
    }

    template <class U>
    bool operator==(const TWipingAllocator<U>&) const noexcept {
        return true;
    }
};

template <class Char>
class TSecretOf {
public:
    using View = std::basic_string_view<Char>;

    TSecretOf() = default;
    explicit TSecretOf(View text) : chars_(text.begin(), text.end()) {}
    TSecretOf(const TSecretOf&) = default;
    TSecretOf& operator=(const TSecretOf& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    // The moved-from secret keeps no buffer (the allocator is stateless, so the
    // buffer changes hands).
    TSecretOf(TSecretOf&& other) noexcept : chars_(std::move(other.chars_)) { other.chars_.clear(); }
    TSecretOf& operator=(TSecretOf&& other) noexcept {
        if (this != &other) {
            clear();
            chars_.swap(other.chars_);
        }
        return *this;
    }
    ~TSecretOf() { clear(); }

    std::size_t size() const { return chars_.size(); }
    bool empty() const { return chars_.empty(); }
    const Char* data() const { return chars_.data(); }
    Char* data() { return chars_.data(); }
    Char operator[](std::size_t i) const { return chars_[i]; }
    Char& operator[](std::size_t i) { return chars_[i]; }
    View view() const { return View(chars_.data(), chars_.size()); }
    operator View() const { return view(); }

    TSecretOf& operator=(View text) {
        Assign(text);
        return *this;
    }

    // Replaces the contents; the old ones are wiped first.
    void Assign(View text) {
        clear();
        append(text);
    }
    void append(View text) { chars_.insert(chars_.end(), text.begin(), text.end()); }
    void push_back(Char c) { chars_.push_back(c); }
    void reserve(std::size_t count) { chars_.reserve(count); }
    // Growing fills with `fill`; shrinking wipes the characters dropped.
    void resize(std::size_t count, Char fill = Char()) {
        if (count < chars_.size()) SecureWipe(chars_.data() + count, (chars_.size() - count) * sizeof(Char));
        chars_.resize(count, fill);
    }
    // Wipes the characters and empties the secret (the buffer is kept, and
    // wiped again when it is freed).
    void clear() {
        SecureWipe(chars_.data(), chars_.size() * sizeof(Char));
        chars_.clear();
    }

    TSecretOf& operator+=(View text) {
        append(text);
        return *this;
    }

private:
    std::vector<Char, TWipingAllocator<Char>> chars_;
};

// Bytes: the session secret, 8-bit texts, raw keys, digest inputs, bit strings.
using TSecretBytes = TSecretOf<char>;
// UTF-16 texts: passwords as the automation interface carries them.
using TSecretText16 = TSecretOf<char16_t>;

// True when a and b hold the same characters. Secrets of different lengths
// differ at once; for equal lengths the time does not depend on the contents.
template <class Char>
bool SameSecret(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) return false;
    unsigned long difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned long>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace corvex
