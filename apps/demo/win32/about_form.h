// TfAbout: the About box, centred lines naming the product, what it does,
// its version and release date, and an OK button.
// Thread: the GUI thread. Failure: none.
#pragma once
#include "demo/win32/form.h"

namespace corvex::demo {

class TfAbout final : public TForm {
public:
    explicit TfAbout(HWND owner);
    HWND btnOk;
};

}  // namespace corvex::demo
