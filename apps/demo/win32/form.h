// TForm: one top-level window of the Win32 face (the main window or a
// dialog) built in code, with its controls' notifications handed to plain
// functions. Dialogs run their own modal loop (ShowModal), which serves
// every message of the thread, so library events keep arriving while a
// dialog is up, as they do under a message box.
//
// Controls get ids in creation order from 100 up; a button made with
// AddButton(..., IDOK) or IDCANCEL takes Enter or Escape. Texts cross as
// UTF-16 (std::u16string, the core's text) and wchar_t (the API's), which
// are the same code units on Windows.
//
// Ownership: the form owns its window and its controls; a control handle is
// valid while the form lives. Thread: the thread that created the form.
// Failure: window creation failing leaves a null Handle(); every call on it
// then does nothing.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <initializer_list>
#include <utility>
#include <map>
#include <string>
#include <string_view>

namespace corvex::demo {

// Wide-character views of the core's texts.
inline std::wstring_view Wide(std::u16string_view text) {
    return {reinterpret_cast<const wchar_t*>(text.data()), text.size()};
}
inline std::u16string U16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// The text of any window or control.
std::u16string TextOf(HWND window);
void SetText(HWND window, std::u16string_view text);
// Clicks a button as the user would (BN_CLICKED reaches its form).
void Click(HWND button);
bool IsChecked(HWND button);
void SetChecked(HWND button, bool checked);

class TForm {
public:
    TForm();
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND Handle() const { return window_; }

    // Shows the form modally over its owner; the result is IDOK or IDCANCEL.
    int ShowModal();
    // Ends ShowModal with `result` (a form that is not modal just hides).
    void Close(int result);
    bool IsModal() const { return modal_; }

protected:
    // A fixed window of the given client size, centred on the screen (or
    // where the system places new windows), hidden until shown.
    void CreateForm(HWND owner, std::u16string_view caption, int width, int height, DWORD style = 0,
                    DWORD exStyle = 0, bool centred = true);
    HWND AddControl(const wchar_t* windowClass, std::u16string_view text, DWORD style, int x, int y, int width,
                    int height, int id = 0, DWORD exStyle = 0);
    HWND AddButton(std::u16string_view caption, int x, int y, int width, int height, std::function<void()> onClick,
                   int id = 0, DWORD style = BS_PUSHBUTTON);
    HWND AddLabel(std::u16string_view text, int x, int y, int width, int height, DWORD style = SS_LEFT);
    HWND AddEdit(std::u16string_view text, int x, int y, int width, int height, DWORD style = ES_AUTOHSCROLL);
    HWND AddGroup(std::u16string_view caption, int x, int y, int width, int height);
    // A report-style list with whole-row selection that keeps it visible.
    HWND AddReportList(int x, int y, int width, int height, std::initializer_list<std::pair<const wchar_t*, int>> columns);

    // A WM_COMMAND notification of a control (BN_CLICKED, LBN_SELCHANGE, ...).
    void OnCommand(HWND control, WORD notification, std::function<void()> handler);
    // A WM_NOTIFY of a control; the handler may set the result.
    void OnNotify(HWND control, UINT code, std::function<void(NMHDR&, LRESULT&)> handler);

    // Messages of the form window itself; true when handled.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The close box or Alt+F4: a dialog closes with the cancel result.
    virtual void CloseRequested() { Close(IDCANCEL); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    int nextId_ = 100;
    bool modal_ = false;
    int modalResult_ = 0;
    std::map<std::pair<int, WORD>, std::function<void()>> commands_;
    std::map<std::pair<HWND, UINT>, std::function<void(NMHDR&, LRESULT&)>> notifies_;
};

// The font every control of the face uses: the system's message font.
HFONT FaceFont();

}  // namespace corvex::demo
