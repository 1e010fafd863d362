/*
 * Builds a one-edit prompt and InputQuery, which shows it modally with the given text already in
 * the edit.
 */
#include "demo/win32/input_query.h"

namespace corvex::demo {

TInputQuery::TInputQuery(HWND owner, std::u16string_view caption, std::u16string_view prompt) {
    CreateForm(owner, caption, 340, 100);
    AddLabel(prompt, 10, 10, 320, 16);
    edValue = AddControl(WC_EDITW, u"", ES_AUTOHSCROLL | WS_TABSTOP, 10, 30, 320, 22, kEdit, WS_EX_CLIENTEDGE);
    AddButton(u"OK", 174, 64, 75, 25, [this] { Close(IDOK); }, IDOK);
    AddButton(u"Cancel", 255, 64, 75, 25, [this] { Close(IDCANCEL); }, IDCANCEL);
}

bool InputQuery(HWND owner, std::u16string_view caption, std::u16string_view prompt, std::u16string& value) {
    TInputQuery query(owner, caption, prompt);
    SetText(query.edValue, value);
    // On Cancel, `value` is left exactly as it was passed in.
    if (query.ShowModal() != IDOK) return false;
    value = TextOf(query.edValue);
    return true;
}

}  // namespace corvex::demo
