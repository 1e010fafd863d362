// Two main windows in one process, connected over loopback in each security
// mode and driven through their controls as a user would.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "demo/qt/settings_form.h"
#include "window_fixture.h"

namespace corvex::demo::testing {
namespace {

// Listener and opener with the settings of one mode; the listener listens.
class TwoWindows : public ::testing::TestWithParam<int> {
protected:
    // Members are built in declaration order: boxes, then port (0), then listener, then opener.
    // Listener's SettingsFor(0) picks a free port and stores it in port, so opener's
    // SettingsFor(1) reuses that same port. Declaring port after the windows would let the default
    // initializer reset it, and declaring opener first would give it port 0.
    TwoWindows() : listener(SettingsFor(0)), opener(SettingsFor(1)) {}

    // Both sides take the mode from the test parameter, and `which` picks the side for UseMode: 0
    // for the listener, 1 for the opener. Only side 0 draws a new port, so calls for side 1 reuse
    // the port already drawn.
    TSettings SettingsFor(int which) {
        TSettings settings;
        UseMode(settings, GetParam(), which);
        if (which == 0) port = FreePort();
        settings.port = QString::number(port).toStdU16String();
        return settings;
    }

    // Listening starts by clicking the toggle, as a user would. The checked state and the second
    // status panel confirm the server is up before any test tries to connect.
    void SetUp() override {
        listener->btnListen->click();
        ASSERT_TRUE(listener->btnListen->isChecked());
        ASSERT_EQ(listener->StatusPanels[1]->text(), " Server: ON");
    }

    // The defaults match the single user TWindow writes, ann/pw. Success means both peer lists
    // hold exactly one row, so the session was accepted on both ends and not just sent.
    bool Connect(const QString& user = "ann", const QString& password = "pw") {
        ConnectThroughDialog(*opener, "127.0.0.1", port, user, password);
        return WaitFor([&] { return opener->lvPeers->topLevelItemCount() == 1 && listener->lvPeers->topLevelItemCount() == 1; });
    }

    // The source always has the same name in the opener's folder, so a second call makes the
    // listener receive a second "data.bin". Success needs the newest upload row and the newest
    // download row both to read "Done.".
    bool SendFile(const std::vector<unsigned char>& bytes, bool compressed) {
        const auto source = opener.folder() / "data.bin";
        WriteFileBytes(source, bytes);
        opener->fSettings->chkFileCompression->setChecked(compressed);
        opener->edFile->setText(QString::fromStdString(source.string()));
        opener->btnSend->click();
        return WaitFor([&] {
            return LastStatus(opener->lvTransfers, "upload") == "Done." &&
                   LastStatus(listener->lvTransfers, "download") == "Done.";
        });
    }

    // Declared first, so it records from before either window exists until after both are
    // destroyed, catching boxes from either side.
    TBoxRecorder boxes;
    int port = 0;
    TWindow listener;
    TWindow opener;
};

TEST_P(TwoWindows, AChatLineReachesTheOtherWindow) {
    ASSERT_TRUE(Connect());
    // Mode 0 is plain, so the opener reports encryption off; modes 1 and 2 report it on.
    EXPECT_EQ(opener->StatusPanels[0]->text(), GetParam() == 0 ? " Encryption: OFF" : " Encryption: ON");
    EXPECT_EQ(opener->StatusPanels[2]->text(), " 1 connection(s)");
    EXPECT_EQ(listener->lvPeers->topLevelItem(0)->text(0), "ann");
    // Column 0 of a peer row holds the user name and column 3 the role, which differs between the
    // two sides.
    EXPECT_EQ(listener->lvPeers->topLevelItem(0)->text(3), "Server");
    EXPECT_EQ(opener->lvPeers->topLevelItem(0)->text(3), "Client");

    opener->edChat->setText("hello <b>there</b>");
    opener->btnChat->click();
    // Sending clears the edit and echoes the line locally with the "Me" prefix.
    EXPECT_TRUE(opener->edChat->text().isEmpty());
    EXPECT_TRUE(opener->mmChat->toPlainText().endsWith("] Me:hello <b>there</b>"));
    // The remote memo fills in asynchronously, so the test waits for any text before checking its
    // end.
    ASSERT_TRUE(WaitFor([&] { return !listener->mmChat->toPlainText().isEmpty(); }));
    // Shown as plain text: the markup stays as typed.
    EXPECT_TRUE(listener->mmChat->toPlainText().endsWith(":hello <b>there</b>")) << listener->mmChat->toPlainText().toStdString();
}

TEST_P(TwoWindows, AnAlertPopsUpOnTheOtherSide) {
    ASSERT_TRUE(Connect());
    opener->edAlert->setText("wake up");
    opener->btnAlert->click();
    EXPECT_TRUE(opener->edAlert->text().isEmpty());
    // Other boxes may be recorded as well, so the test waits for an "Alert" box whose text starts
    // with "From ".
    ASSERT_TRUE(WaitFor([&] { return boxes.Has("Alert", "From "); }));
    const TBoxRecord& box = boxes.boxes.back();
    EXPECT_EQ(box.icon, TMessageIcon::Warning);
    // The text has the form "From … at X\r\rwake up". The test cuts out X (everything after the
    // first " at " up to the first CR) and checks that the text ends with it, so the check does
    // not depend on X's format.
    EXPECT_TRUE(box.text.endsWith(" at " + box.text.section(" at ", 1).section('\r', 0, 0) + "\r\rwake up"));
}

TEST_P(TwoWindows, AFileArrivesWithAndWithoutCompression) {
    ASSERT_TRUE(Connect());
    // Plain goes first, then compressed. Both passes send the same file name, so the second
    // arrival must take another name.
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const auto bytes = SampleBytes(250000, compressed ? 11 : 12);
        ASSERT_TRUE(SendFile(bytes, compressed));
        // The newest download row's column 0 gives the name actually stored, because the second
        // file does not keep "data.bin".
        const QString stored = listener->lvTransfers->topLevelItem(listener->lvTransfers->topLevelItemCount() - 1)->text(0);
        EXPECT_EQ(ReadFileBytes(listener.files().downloads / stored.toStdString()), bytes);
    }
    // The second file of the same name took a free name beside the first.
    EXPECT_EQ(FolderNames(listener.files().downloads), (std::vector<std::string>{"data (1).bin", "data.bin"}));
}

TEST_P(TwoWindows, AbortStopsTheTransferOnBothSides) {
    ASSERT_TRUE(Connect());
    const auto source = opener.folder() / "big.bin";
    // Eight million bytes keep the transfer running long enough to be aborted midway.
    WriteFileBytes(source, SampleBytes(8000000, 13));
    opener->edFile->setText(QString::fromStdString(source.string()));
    opener->btnSend->click();
    // Waiting until the listener's peer has received some bytes makes the abort hit a transfer in
    // progress, not one still to start.
    ASSERT_TRUE(WaitFor([&] { return listener->Core().Peers().all()[0]->downloadReceived > 0; }));
    // Abort is enabled only while a transfer row is selected, so row 0 is selected first.
    opener->lvTransfers->setCurrentItem(opener->lvTransfers->topLevelItem(0));
    ASSERT_TRUE(opener->btnAbort->isEnabled());
    opener->btnAbort->click();
    // The local row changes as soon as the button is clicked; the remote row changes later, hence
    // the wait below.
    EXPECT_EQ(LastStatus(opener->lvTransfers, "upload"), "Aborted");
    EXPECT_FALSE(opener->btnAbort->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return LastStatus(listener->lvTransfers, "download") == "Aborted"; }));
    // The partly received file does not remain in the downloads folder.
    EXPECT_TRUE(FolderNames(listener.files().downloads).empty());
}

TEST_P(TwoWindows, CancelWhileConnectingEnablesConnectAgain) {
    // A loopback socket bound to port 0 lets the system pick a port. It listens but is never
    // accepted or answered, so the opener stays in its connecting state.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    // getsockname reads back the port the system chose.
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const int silentPort = ntohs(address.sin_port);
    ConnectThroughDialog(*opener, "127.0.0.1", silentPort, "ann", "pw");
    EXPECT_FALSE(opener->btnConnect->isEnabled());
    EXPECT_TRUE(opener->btnCancel->isEnabled());
    EXPECT_EQ(opener->StatusPanels[2]->text(), " Connecting to 127.0.0.1:" + QString::number(silentPort));
    opener->btnCancel->click();
    close(silent);
    // The box is recorded during the Cancel click itself, since no wait comes before this check.
    // HasText ignores the caption.
    EXPECT_TRUE(boxes.HasText("Cannot connect to 127.0.0.1:" + QString::number(silentPort)));
    EXPECT_TRUE(opener->btnConnect->isEnabled());
    EXPECT_FALSE(opener->btnCancel->isEnabled());
}

TEST_P(TwoWindows, AWrongPasswordIsRefused) {
    ConnectThroughDialog(*opener, "127.0.0.1", port, "ann", "wrong");
    ASSERT_TRUE(WaitFor([&] { return boxes.Has("Information", "Invocation rejected from "); }));
    // A re-enabled Connect button marks that the opener has given up the attempt.
    ASSERT_TRUE(WaitFor([&] { return opener->btnConnect->isEnabled(); }));
    EXPECT_EQ(listener->lvPeers->topLevelItemCount(), 0);
    EXPECT_EQ(opener->lvPeers->topLevelItemCount(), 0);
}

TEST_P(TwoWindows, AGuestIsRefusedUnlessAllowed) {
    // Empty name and password ask for a guest session, which the listener refuses by default.
    ConnectThroughDialog(*opener, "127.0.0.1", port, "", "");
    // The wait also needs the pending handle back at 0, so no attempt is left outstanding.
    ASSERT_TRUE(WaitFor([&] { return opener->btnConnect->isEnabled() && opener->Core().PendingHandle() == 0; }));
    EXPECT_EQ(opener->lvPeers->topLevelItemCount(), 0);
    EXPECT_EQ(listener->lvPeers->topLevelItemCount(), 0);
}

TEST_P(TwoWindows, AGuestIsListedAsGuestOnceTheSettingsAllowIt) {
    TfSettings* settings = listener->fSettings;
    EXPECT_FALSE(settings->Settings().allowGuests);  // off by default
    // The settings form runs modally. This queued call fires once its event loop starts, ticks the
    // box and presses Ok, which lets btnSettings->click() return.
    QTimer::singleShot(0, settings, [settings] {
        settings->chkAllowGuests->setChecked(true);
        settings->btnOk->click();
    });
    listener->btnSettings->click();
    ASSERT_TRUE(settings->Settings().allowGuests);
    ASSERT_TRUE(Connect("", ""));
    // A session with an empty user name is listed as "Guest".
    EXPECT_EQ(listener->lvPeers->topLevelItem(0)->text(0), "Guest");
}

TEST_P(TwoWindows, ARequestWithAnotherProtocolIsRefused) {
    // The program always sends its own protocol text: a bare library object
    // stands in for a program of another protocol.
    class TOther final : public TLibraryEvents {
    public:
        void DoSessionOpen(LONG) override { opened = true; }
        void DoSessionInvoked(LONG) override {}
        void DoSessionRejected(LONG, LONG code) override { rejectedWith = code; }
        void DoSessionClosed(LONG, LONG) override {}
        void DoSessionRequest(LONG, std::u16string_view, std::u16string_view, std::u16string&, bool&) override {}
        void DoInvocationRejected(LONG, LONG) override {}
        void DoPacketReceived(LONG, LONG) override {}
        void DoPacketSent(LONG, LONG) override {}
        bool opened = false;
        LONG rejectedWith = 0;
    } other;
    HRESULT result = S_OK;
    const auto library = TLibrary::Create(other, result);
    ASSERT_NE(library, nullptr);
    TSettings settings;
    // The keys and fingerprints come from the opener's side of the same mode, so only the protocol
    // text differs from a proper request.
    UseMode(settings, GetParam(), 1);
    library->SetSecurityMode(settings.mode);
    library->SetSecretKey(settings.secretKey);
    library->SetPublicKey(settings.publicKey);
    library->SetPrivateKey(settings.privateKey);
    library->SetFingerprints(JoinCommaText(settings.remoteFingerprints));
    // A nonzero handle means the request was started. The protocol argument is what sets this
    // client apart from the program.
    ASSERT_NE(library->OpenSession(u"127.0.0.1", port, u"quorvane_sockets", u"ann", u"pw"), 0);
    // Waiting for either outcome makes a wrongly opened session fail the checks below instead of
    // timing out.
    ASSERT_TRUE(WaitFor([&] { return other.rejectedWith != 0 || other.opened; }));
    EXPECT_FALSE(other.opened);
    EXPECT_EQ(other.rejectedWith, 23);
    EXPECT_EQ(listener->lvPeers->topLevelItemCount(), 0);
}

std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    // The indices follow Values(0, 1, 2); a parameter outside that range would index past the
    // array.
    static const char* names[] = {"Plain", "SharedSecret", "PublicKeys"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoWindows, ::testing::Values(0, 1, 2), ModeName);

}  // namespace
}  // namespace corvex::demo::testing
