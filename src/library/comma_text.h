// Comma text: a list of texts as one text, the form of the trusted-fingerprint
// list and of the local address list.
//
// Joining: entries in order, separated by single commas, no blanks added. An
// entry holding a character with a code from 1 to 32, a double quote or a
// comma is put in double quotes with each double quote in it doubled. A list
// of exactly one empty entry is two double quotes; an empty list is empty.
// Splitting: blanks (codes 1 to 32) and commas both separate entries unless
// quoted; a quoted entry runs to its closing quote (a doubled quote standing
// for one); a comma that ends the text adds one empty entry; a character 0
// ends the text. Pure functions, any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace corvex {

std::u16string JoinCommaText(const std::vector<std::u16string>& entries);
std::vector<std::u16string> SplitCommaText(std::u16string_view text);

}  // namespace corvex
