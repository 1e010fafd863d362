// TfrmInpBox2: a box with two labelled edits (the second masked), Ok and
// Cancel (Escape too). Ok refuses a field that is empty or blanks only with
// "There is an empty field" and keeps the box open. Made for each use.
//
// Thread: the GUI thread. Failure: none beyond the refusal.
#pragma once
#include <string>
#include <string_view>

#include "demo/win32/form.h"

namespace corvex::demo {

class TfrmInpBox2 final : public TForm {
public:
    // Fixed ids, so a test finds the controls of a box it did not make.
    static constexpr int kEdit1 = 201, kEdit2 = 202;

    explicit TfrmInpBox2(HWND owner);
    void btnOkClick();

    HWND Label1, Edit1, Label2, Edit2, btnOk, btnCancel;
};

// Shows a TfrmInpBox2 modally with the caption, labels and values; copies
// both edits back into the values whatever the outcome; true on Ok.
bool InputBox2(HWND owner, std::u16string_view caption, std::u16string_view label1, std::u16string_view label2,
               std::u16string& value1, std::u16string& value2);

}  // namespace corvex::demo
