// Takes the README's screenshots of corvexdemo's Win32 face: the main window
// during a file transfer, and both pages of the settings dialog. Two windows
// talk over loopback in one process, each with its files in a temporary
// folder; run it under Wine on a display server (scripts/demo-screenshots
// starts Xvfb).
//
//   demo_win32_screenshots.exe <output folder>
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "demo/core/ini_file.h"
#include "demo/core/users.h"
#include "demo/win32/list_view.h"
#include "demo/win32/main_form.h"
#include "demo/win32/message_box.h"
#include "demo/win32/settings_form.h"
#include "free_port.h"
#include "png_capture.h"
#include "pump.h"
#include "registration.h"
#include "test_keys.h"

namespace corvex::demo {
namespace {

using testing::PumpUntil;
using testing::TTempFolder;

// Same setup as the Qt side without the configuration variable: settings and user ann with
// password secret are written with this side's protector, then the window is made over those
// files.
struct TSide {
    explicit TSide(const TSettings& settings) {
        files = {folder.path() / "corvexdemo.conf", folder.path() / "corvexdemo.user", folder.path() / "settings.ini",
                 folder.path() / "Downloads"};
        protector = MakeUserProtector();
        TIniFile file;
        file.Open(files.configuration);
        SaveSettings(settings, *protector, file);
        file.Save();
        TUserList users;
        users.Replace({{u"ann", u"secret"}});
        users.Save(files.users, *protector);
        window = std::make_unique<TfMain>(files, *protector);
    }
    // Declaration order puts the folder first for the constructor body and removes it last, after
    // the window and protector.
    TTempFolder folder;
    TDemoFiles files;
    std::unique_ptr<TProtector> protector;
    std::unique_ptr<TfMain> window;
};

// Lets the window system draw what changed, then saves the window.
bool Save(HWND window, const std::filesystem::path& file) {
    // PumpUntil's condition only turns true after 500 ms, with 1000 ms as its limit, so messages
    // are served long enough for pending repaints before the capture.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 1000);
    const bool saved = screenshots::SaveWindowAsPng(window, file);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.string().c_str());
    return saved;
}

// Uses pair 0 from TestKeys, made once per process, instead of generating keys here. The two
// remote fingerprints are fixed texts for the security page.
TSettings KeySettings() {
    TSettings settings;
    settings.mode = 2;
    settings.publicKey = testing::TestKeys(0).publicKey;
    settings.privateKey = testing::TestKeys(0).privateKey;
    settings.localFingerprint = testing::TestKeys(0).fingerprint;
    settings.remoteFingerprints = {u"kq4xN1m0yZ3lU9cR2bVt7w==", u"Hc8pQe5sL0aJ6fWn3rXy1g=="};
    return settings;
}

// What runs once the settings dialog's own loop serves messages.
std::function<void()>& SettingsAction() {
    // A function-local static, because RunSettingsAction is a plain timer callback that cannot
    // capture anything and must find the action here.
    static std::function<void()> action;
    return action;
}

// Killing the timer first makes the action run once, even though the dialog's loop would keep
// serving the timer.
void CALLBACK RunSettingsAction(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    SettingsAction()();
}

int Run(const std::filesystem::path& output) {
    // Registration also joins the thread to a single-threaded apartment, which WIC in Save needs.
    // The common control classes for list views, tabs and bars are registered before any window is
    // made.
    if (!testing::RegisterLibrary()) return std::fprintf(stderr, "cannot register corvex.dll\n"), 1;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    SetMessageRecorder([](TBoxIcon, const std::u16string&, const std::u16string& text) {
        std::printf("box: %ls\n", std::wstring(Wide(text)).c_str());
    });
    TSettings listenerSettings;
    // The same text is stored in the listener's settings and used by the sender to connect.
    const std::u16string port = U16(std::to_wstring(testing::FreeLoopbackPort()));
    listenerSettings.port = port;
    TSide listener(listenerSettings);
    TSide sender{TSettings{}};
    // SWP_NOSIZE keeps each window's size; the sender sits at the left, the listener at 660 to its
    // right.
    SetWindowPos(listener.window->Handle(), nullptr, 660, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(sender.window->Handle(), nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    listener.window->Show();
    sender.window->Show();
    Click(listener.window->btnListen);
    // Listening shows as the button's checked state. If it stays unchecked, Run returns 1 before
    // trying to connect.
    if (!IsChecked(listener.window->btnListen)) return std::fprintf(stderr, "the listener does not listen\n"), 1;
    sender.window->Core().ConnectClick(u"127.0.0.1", port, u"ann", u"secret");
    // Up to 30 s for exactly one peer on the sender, otherwise Run returns 1.
    if (!PumpUntil([&] { return sender.window->Core().Peers().size() == 1; }, 30000))
        return std::fprintf(stderr, "no session\n"), 1;

    SetText(sender.window->edChat, u"Sending you the measurements now.");
    Click(sender.window->btnChat);
    // The wait's result is ignored; the reply is sent anyway.
    PumpUntil([&] { return !TextOf(listener.window->mmChat).empty(); }, 10000);
    SetText(listener.window->edChat, u"Thanks, got the first file already.");
    Click(listener.window->btnChat);

    const auto small = sender.folder.path() / "notes.txt";
    testing::WriteFileBytes(small, testing::SampleBytes(40000, 1));
    SetText(sender.window->edFile, small.u16string());
    Click(sender.window->btnSend);
    PumpUntil([&] { return sender.window->Core().Peers().all()[0]->uploadRow == 0; }, 30000);

    const auto big = sender.folder.path() / "measurements.dat";
    // 96u << 20 is 100,663,296 bytes, sent with compression on. The wait stops at uploadRow 0 or
    // past uploadSize / 3, which is 33,554,432 here.
    testing::WriteFileBytes(big, testing::SampleBytes(96u << 20, 2));
    SetChecked(sender.window->fSettings->chkFileCompression, true);
    SetText(sender.window->edFile, big.u16string());
    Click(sender.window->btnSend);
    const TPeer& peer = *sender.window->Core().Peers().all()[0];
    PumpUntil([&] { return peer.uploadRow == 0 || peer.uploadSent > peer.uploadSize / 3; }, 60000);
    // Runs the core's timer step at once before selecting row 0 and capturing.
    sender.window->Core().TimerTick();
    SelectIndex(sender.window->lvPeers, 0);
    // The "-windows" suffix keeps these pictures apart from the Qt program's files of the same
    // names.
    bool saved = Save(sender.window->Handle(), output / "main-transfer-windows.png");

    TfSettings& settings = *listener.window->fSettings;
    const TSettings keys = KeySettings();
    TIniFile file;
    file.Open(listener.files.configuration);
    SaveSettings(keys, *listener.protector, file);
    file.Save();
    // The action captures `settings`, `saved` and `output` by reference. Execute returns before
    // Run does, so they outlive every use.
    SettingsAction() = [&] {
        settings.ShowPage(0);
        saved = Save(settings.Handle(), output / "settings-options-windows.png") && saved;
        settings.ShowPage(1);
        saved = Save(settings.Handle(), output / "settings-security-windows.png") && saved;
        Click(settings.btnCancel);
    };
    // A zero-delay thread timer fires only once a loop serves messages, and Execute's loop is the
    // next to run. Clicking Cancel in the action ends Execute.
    SetTimer(nullptr, 0, 0, RunSettingsAction);
    settings.Execute();
    return saved ? 0 : 1;
}

}  // namespace
}  // namespace corvex::demo

int wmain(int argc, wchar_t** argv) {
    // wmain receives wide arguments, so the folder name reaches std::filesystem::path unconverted.
    // A wrong argument count returns 2.
    if (argc != 2) return std::fprintf(stderr, "usage: demo_win32_screenshots <output folder>\n"), 2;
    return corvex::demo::Run(argv[1]);
}
