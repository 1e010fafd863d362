// TfInfo: a stay-on-top box without caption buttons that holds one bold
// blue line (lblMsg), shown while the program is busy (key generation).
// Thread: the GUI thread. Failure: none.
#pragma once
#include <string_view>

#include "demo/win32/form.h"

namespace corvex::demo {

class TfInfo final : public TForm {
public:
    explicit TfInfo(HWND owner);
    ~TfInfo() override;
    // Sets the caption and the line, shows the box and paints it now, without
    // waiting (the caller blocks next). Hiding it is the caller's business.
    void ShowInfo(std::u16string_view caption, std::u16string_view message);
    void Hide() { ShowWindow(Handle(), SW_HIDE); }

    HWND lblMsg;

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void CloseRequested() override {}  // not closed by the user: it goes when the work is done

private:
    HFONT bold_ = nullptr;
};

}  // namespace corvex::demo
