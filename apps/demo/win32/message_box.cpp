/*
 * Every box of the Win32 face goes through ShowMessage. An installed recorder receives the icon,
 * caption and text and no box appears. Otherwise MessageBoxW shows an OK box with the mapped icon,
 * application-modal or system-modal. An empty caption becomes kApplicationTitle in both cases.
 */
#include "demo/win32/message_box.h"

#include "demo/win32/form.h"

namespace corvex::demo {
namespace {

TMessageRecorder& Recorder() {
    static TMessageRecorder recorder;  // GUI thread only, as every box
    return recorder;
}

// TBoxIcon::None adds no icon flag (0), so the box shows no icon.
UINT IconStyle(TBoxIcon icon) {
    switch (icon) {
        case TBoxIcon::Information: return MB_ICONINFORMATION;
        case TBoxIcon::Warning: return MB_ICONWARNING;
        case TBoxIcon::Error: return MB_ICONERROR;
        case TBoxIcon::None: break;
    }
    return 0;
}

}  // namespace

void ShowMessage(HWND owner, TBoxIcon icon, std::u16string_view caption, std::u16string_view text, bool systemModal) {
    const std::u16string title(caption.empty() ? kApplicationTitle : caption);
    if (Recorder()) {
        Recorder()(icon, title, std::u16string(text));
        return;
    }
    const UINT modality = systemModal ? MB_SYSTEMMODAL : MB_APPLMODAL;
    MessageBoxW(owner, std::wstring(Wide(text)).c_str(), std::wstring(Wide(title)).c_str(),
                MB_OK | IconStyle(icon) | modality);
}

void SetMessageRecorder(TMessageRecorder recorder) { Recorder() = std::move(recorder); }

}  // namespace corvex::demo
