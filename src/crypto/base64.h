// Base64 text (RFC 4648 alphabet, "=" padding, one line). Pure, any thread.
#pragma once
#include <string>
#include <string_view>

namespace corvex {

// Standard encoding; empty in, empty out.
std::string Base64Encode(std::string_view bytes);

// Lenient decoding that never fails: a text whose length is below 4 or not a
// multiple of 4 gives an empty result; every trailing "=" is counted and removes
// one byte from the end; a character outside the alphabet decodes as 61.
std::string Base64Decode(std::string_view text);

}  // namespace corvex
