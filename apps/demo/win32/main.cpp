// corvexdemo: two copies of it, on one machine or two, list their peers, chat,
// send alerts and transfer files through the SocketLibrary object, reached
// through COM (the library must be registered once with regsvr32).
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cwchar>

#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/win32/main_form.h"
#include "demo/win32/message_box.h"
#include "demo/win32/program_folder.h"

namespace {

using namespace corvex::demo;

std::filesystem::path ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) return path.substr(0, length);
        path.resize(path.size() * 2);
    }
}

void ShowNotRegistered(HRESULT result) {
    wchar_t text[400];
    std::swprintf(text, std::size(text),
                  L"The SocketLibrary object cannot be created (0x%08lX). Register the library once with "
                  L"\"regsvr32 corvex.dll\" in its folder, then start corvexdemo again.",
                  static_cast<unsigned long>(result));
    ShowMessage(nullptr, TBoxIcon::Error, u"Error!", U16(text));
}

int RunMessageLoop(HWND mainWindow) {
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        if (IsDialogMessageW(mainWindow, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The library's object lives in this thread's apartment and posts to its queue.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    int exitCode = 1;
    {
        const TDemoFiles files = DemoFilesFor(ProgramFile());
        const std::unique_ptr<TProtector> protector = MakeUserProtector();
        TfMain main(files, *protector, [] { PostQuitMessage(0); });
        if (!main.Ready()) {
            ShowNotRegistered(main.StartResult());
        } else {
            const std::u16string warning = ProgramFolderWarning(files);
            main.Show();
            if (!warning.empty()) ShowMessage(main.Handle(), TBoxIcon::Warning, u"Warning", warning);
            exitCode = RunMessageLoop(main.Handle());
        }
    }
    CoUninitialize();
    return exitCode;
}
