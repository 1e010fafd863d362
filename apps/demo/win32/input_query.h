// The standard one-line query: a caption, a prompt, one edit, Ok and Cancel.
// Thread: the GUI thread. Failure: none; Cancel answers false.
#pragma once
#include <string>
#include <string_view>

#include "demo/win32/form.h"

namespace corvex::demo {

class TInputQuery final : public TForm {
public:
    static constexpr int kEdit = 301;  // fixed, so a test finds it
    TInputQuery(HWND owner, std::u16string_view caption, std::u16string_view prompt);
    HWND edValue;
};

// True on Ok, with the edit's text (unchanged) in `value`.
bool InputQuery(HWND owner, std::u16string_view caption, std::u16string_view prompt, std::u16string& value);

}  // namespace corvex::demo
