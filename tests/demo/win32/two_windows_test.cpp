// Two main windows of the Win32 face in one program, connected over loopback
// in each security mode through real COM and driven through their controls
// as a user would: messages to buttons and edits, texts read back.
#include <gtest/gtest.h>

#include "demo/win32/list_view.h"
#include "demo/win32/settings_form.h"
#include "window_fixture.h"

namespace corvex::demo::testing {
namespace {

// Listener and opener with the settings of one mode; the listener listens.
class TwoWindows : public ::testing::TestWithParam<int> {
protected:
    // port is declared before listener, so it already holds 0 when SettingsFor(0) stores a free
    // port in it. The opener's SettingsFor(1) then reads that same port.
    TwoWindows() : listener(SettingsFor(0)), opener(SettingsFor(1)) {}

    TSettings SettingsFor(int which) {
        TSettings settings;
        UseMode(settings, GetParam(), which);
        if (which == 0) port = FreePort();
        settings.port = U16(std::to_wstring(port));
        return settings;
    }

    void SetUp() override {
        ASSERT_NE(port, 0);
        // Each case starts with the listener listening: the toggle stays checked and status panel
        // 1 reports the server.
        Click(listener->btnListen);
        ASSERT_TRUE(IsChecked(listener->btnListen));
        ASSERT_EQ(PanelText(listener->StatusBar, 1), u" Server: ON");
    }

    bool Connect() {
        // ann/pw is the default user each TWindow writes, so the listener accepts it. The session
        // counts as up only when each window lists exactly one peer.
        ConnectThroughDialog(*opener, port, u"ann", u"pw");
        return WaitFor([&] { return RowCount(opener->lvPeers) == 1 && RowCount(listener->lvPeers) == 1; });
    }

    bool SendFile(const std::string& name, const std::vector<unsigned char>& bytes, bool compressed) {
        const auto source = opener.folder() / name;
        WriteFileBytes(source, bytes);
        // Compression is chosen through the opener's settings checkbox before the path is typed
        // and Send is clicked. Success needs the last upload row on the opener and the last
        // download row on the listener both to read Done.
        SetChecked(opener->fSettings->chkFileCompression, compressed);
        SetText(opener->edFile, source.u16string());
        Click(opener->btnSend);
        return WaitFor([&] {
            return LastStatus(opener->lvTransfers, u"upload") == u"Done." &&
                   LastStatus(listener->lvTransfers, u"download") == u"Done.";
        });
    }

    TBoxRecorder boxes;
    int port = 0;
    TWindow listener;
    TWindow opener;
};

TEST_P(TwoWindows, AChatLineAndAnAlertReachTheOtherWindow) {
    ASSERT_TRUE(Connect()) << "no session";
    // Mode 0 runs without encryption, modes 1 and 2 with it. Columns 0 to 3 of a peer row hold
    // user, address, port and role.
    EXPECT_EQ(PanelText(opener->StatusBar, 0), GetParam() == 0 ? u" Encryption: OFF" : u" Encryption: ON");
    EXPECT_EQ(PanelText(opener->StatusBar, 2), u" 1 connection(s)");
    EXPECT_EQ(Cell(listener->lvPeers, 0, 0), u"ann");
    EXPECT_EQ(Cell(listener->lvPeers, 0, 1), u"127.0.0.1");
    EXPECT_EQ(Cell(listener->lvPeers, 0, 3), u"Server");
    EXPECT_EQ(Cell(opener->lvPeers, 0, 2), U16(std::to_wstring(port)));
    EXPECT_EQ(Cell(opener->lvPeers, 0, 3), u"Client");

    // Accented letters and markup characters must arrive unchanged. The sender's own line is
    // labelled Me, the receiver's line carries the sender's address, and the edit is cleared once
    // sent.
    SetText(opener->edChat, u"hello \u00e9t\u00e9 & <b>there</b>");
    Click(opener->btnChat);
    EXPECT_TRUE(TextOf(opener->edChat).empty());
    EXPECT_TRUE(TextOf(opener->mmChat).ends_with(u"] Me:hello \u00e9t\u00e9 & <b>there</b>"));
    ASSERT_TRUE(WaitFor([&] { return !TextOf(listener->mmChat).empty(); }));
    EXPECT_TRUE(TextOf(listener->mmChat).ends_with(u"] 127.0.0.1:hello \u00e9t\u00e9 & <b>there</b>"));

    SetText(listener->edAlert, u"wake up");
    Click(listener->btnAlert);
    EXPECT_TRUE(TextOf(listener->edAlert).empty());
    ASSERT_TRUE(WaitFor([&] { return boxes.Has(u"Alert", u"From 127.0.0.1 at "); }));
    // The alert box text begins with the sender and time and ends with two carriage returns and
    // the message, and it is shown with a warning icon.
    EXPECT_TRUE(boxes.boxes.back().text.ends_with(u"\r\rwake up"));
    EXPECT_EQ(boxes.boxes.back().icon, TBoxIcon::Warning);
}

TEST_P(TwoWindows, AFileArrivesWholeWithAndWithoutCompression) {
    ASSERT_TRUE(Connect()) << "no session";
    std::vector<std::string> received;
    for (const bool compressed : {false, true}) {
        const std::string name = compressed ? "packed.bin" : "plain.bin";
        SCOPED_TRACE(name);
        // The same 150000-byte size is sent once plain and once compressed, and each file is
        // checked byte for byte in the listener's Downloads folder.
        const auto bytes = SampleBytes(150000, compressed ? 2 : 1);
        ASSERT_TRUE(SendFile(name, bytes, compressed));
        EXPECT_EQ(ReadFileBytes(listener.folder() / "Downloads" / name), bytes);
        received.insert(received.begin(), name);  // "packed.bin" sorts first
        EXPECT_EQ(FolderNames(listener.folder() / "Downloads"), received);
        // The progress column of the finished row, read back from the list.
        ASSERT_TRUE(WaitFor([&] { return Cell(listener->lvTransfers, RowCount(listener->lvTransfers) - 1, 4) == u"100%"; }));
    }
    EXPECT_TRUE(boxes.boxes.empty()) << "unexpected box";
}

// The whole suite runs once for each mode 0, 1 and 2, named Mode0 to Mode2.
INSTANTIATE_TEST_SUITE_P(Modes, TwoWindows, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace corvex::demo::testing
