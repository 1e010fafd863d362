/*
 * Builds a small topmost box holding one centred label drawn in a bold copy of the face font.
 * ShowInfo fills the box and paints it at once. The form colours its label blue by answering
 * WM_CTLCOLORSTATIC, which static controls send to their parent.
 */
#include "demo/win32/info_form.h"

namespace corvex::demo {

TfInfo::TfInfo(HWND owner) {
    CreateForm(owner, u"Just a second...", 300, 70, WS_POPUP | WS_CAPTION | WS_BORDER, WS_EX_TOPMOST);
    lblMsg = AddLabel(u"Signing out... Please wait!", 10, 24, 280, 20, SS_CENTER);
    LOGFONTW font{};
    // Copies the face font's description so that only the weight changes. bold_ is owned here and
    // deleted in the destructor.
    GetObjectW(FaceFont(), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectW(&font);
    SendMessageW(lblMsg, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), FALSE);
}

TfInfo::~TfInfo() {
    if (bold_ != nullptr) DeleteObject(bold_);
}

void TfInfo::ShowInfo(std::u16string_view caption, std::u16string_view message) {
    SetText(Handle(), caption);
    SetText(lblMsg, message);
    // SW_SHOWNOACTIVATE leaves the focus where it was.
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    UpdateWindow(Handle());
}

bool TfInfo::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message != WM_CTLCOLORSTATIC || reinterpret_cast<HWND>(lParam) != lblMsg) return false;
    const auto dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The returned brush paints the label's background; a brush from GetSysColorBrush is not to be
    // deleted.
    result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    return true;
}

}  // namespace corvex::demo
