/*
 * Builds the About box: an etched frame holding four centred labels, the last two joining fixed
 * prefixes with the version and release-date macros at compile time, and an OK button. Its IDOK id
 * makes OK the default button, so Enter also closes the box.
 */
#include "demo/win32/about_form.h"

namespace corvex::demo {

TfAbout::TfAbout(HWND owner) {
    CreateForm(owner, u"About Quorvane Secure Socket Library", 420, 160);
    AddControl(WC_STATICW, u"", SS_ETCHEDFRAME, 8, 8, 404, 104);
    AddLabel(u"Quorvane Secure Socket Library", 16, 18, 388, 18, SS_CENTER);
    AddLabel(u"Secure peer-to-peer sessions, packets and file transfer between programs.", 16, 42, 388, 18,
             SS_CENTER);
    AddLabel(u"Version: " CORVEX_DEMO_VERSION, 16, 66, 388, 18, SS_CENTER);
    AddLabel(u"Release date: " CORVEX_DEMO_RELEASE_DATE, 16, 88, 388, 18, SS_CENTER);
    btnOk = AddButton(u"OK", 172, 124, 75, 25, [this] { Close(IDOK); }, IDOK);
}

}  // namespace corvex::demo
