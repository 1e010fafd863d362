// Every message box of the Win32 face goes through here: the system's box
// with one OK button and the icon and caption given. Tests install a
// recorder, so no box blocks them and each one can be checked by its texts.
//
// Thread: the GUI thread. A real box runs its own message loop, so library
// events and timers keep running while it is up.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "demo/core/main_view.h"

namespace corvex::demo {

// The application title, the caption of a box that names none.
inline constexpr std::u16string_view kApplicationTitle = u"QV Socket Library";

// `systemModal` for the boxes that must be seen even when the program is not
// in front (alerts, rejected invocations).
void ShowMessage(HWND owner, TBoxIcon icon, std::u16string_view caption, std::u16string_view text,
                 bool systemModal = false);

using TMessageRecorder =
    std::function<void(TBoxIcon icon, const std::u16string& caption, const std::u16string& text)>;
// While a recorder is set, ShowMessage hands it the box instead of showing
// it; an empty recorder restores real boxes.
void SetMessageRecorder(TMessageRecorder recorder);

}  // namespace corvex::demo
