/*
 * Builds the two-field input box and the InputBox2 helper, which fills the box, runs it modally
 * and reads it back. The box is made with an empty caption and empty labels, which InputBox2 sets
 * before showing it. The edits carry fixed ids rather than automatic ones.
 */
#include "demo/win32/input_box2.h"

#include "demo/core/users.h"
#include "demo/win32/message_box.h"

namespace corvex::demo {

TfrmInpBox2::TfrmInpBox2(HWND owner) {
    CreateForm(owner, u"", 260, 150);
    Label1 = AddLabel(u"", 10, 10, 240, 16);
    Edit1 = AddControl(WC_EDITW, u"", ES_AUTOHSCROLL | WS_TABSTOP, 10, 28, 240, 22, kEdit1, WS_EX_CLIENTEDGE);
    Label2 = AddLabel(u"", 10, 58, 240, 16);
    Edit2 = AddControl(WC_EDITW, u"", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, 10, 76, 240, 22, kEdit2,
                       WS_EX_CLIENTEDGE);
    btnOk = AddButton(u"Ok", 94, 114, 75, 25, [this] { btnOkClick(); }, IDOK);
    btnCancel = AddButton(u"Cancel", 175, 114, 75, 25, [this] { Close(IDCANCEL); }, IDCANCEL);
}

void TfrmInpBox2::btnOkClick() {
    // If either edit fails the check, Close is never reached, so ShowModal's loop keeps the box
    // open.
    if (IsBlank(TextOf(Edit1)) || IsBlank(TextOf(Edit2))) {
        // The box itself is the owner, so the message appears over it.
        ShowMessage(Handle(), TBoxIcon::None, u"", u"There is an empty field");
        return;
    }
    Close(IDOK);
}

bool InputBox2(HWND owner, std::u16string_view caption, std::u16string_view label1, std::u16string_view label2,
               std::u16string& value1, std::u16string& value2) {
    // The box lives for this call only; its window goes when the box leaves scope, after the edits
    // have been read.
    TfrmInpBox2 box(owner);
    SetText(box.Handle(), caption);
    SetText(box.Label1, label1);
    SetText(box.Label2, label2);
    SetText(box.Edit1, value1);
    SetText(box.Edit2, value2);
    const bool ok = box.ShowModal() == IDOK;
    value1 = TextOf(box.Edit1);
    value2 = TextOf(box.Edit2);
    return ok;
}

}  // namespace corvex::demo
