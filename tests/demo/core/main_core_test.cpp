// The main window's core without a window: status texts, the peer list,
// sign-in rules, chat and alerts, between real library objects on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "core_fixture.h"
#include "demo/core/com_values.h"

namespace corvex::demo::testing {
namespace {

// Panel 0 shows encryption, panel 1 the server and panel 2 the connections; Connect and Cancel
// change places while a connection is pending.
TEST(MainCoreStatus, PanelsAndButtonsFollowTheConnectionStates) {
    TCoreSide listener, opener;
    EXPECT_EQ(opener.view.panels[0], u" Encryption: OFF");
    EXPECT_EQ(opener.view.panels[1], u" Server: OFF");
    EXPECT_EQ(opener.view.panels[2], u" No active connection");
    EXPECT_TRUE(opener.view.buttons[TButton::Connect]);
    EXPECT_FALSE(opener.view.buttons[TButton::Cancel]);

    // Listen returns the port the listener took.
    const LONG port = listener.Listen();
    EXPECT_EQ(listener.view.panels[1], u" Server: ON");

    opener.core->ConnectClick(u"127.0.0.1", PortText(port), u"ann", u"pw");
    EXPECT_EQ(opener.view.panels[2], u" Connecting to 127.0.0.1:" + PortText(port));
    EXPECT_FALSE(opener.view.buttons[TButton::Connect]);
    EXPECT_TRUE(opener.view.buttons[TButton::Cancel]);

    // Both sides must list the peer before the count and the buttons are checked.
    ASSERT_TRUE(PumpUntil([&] { return opener.core->Peers().size() == 1 && listener.core->Peers().size() == 1; }));
    EXPECT_EQ(opener.view.panels[2], u" 1 connection(s)");
    EXPECT_EQ(listener.view.panels[2], u" 1 connection(s)");
    EXPECT_TRUE(opener.view.buttons[TButton::Connect]);
    EXPECT_FALSE(opener.view.buttons[TButton::Cancel]);
    // PendingHandle goes back to 0 once the session has opened.
    EXPECT_EQ(opener.core->PendingHandle(), 0);

    listener.core->ListenClick(false);
    EXPECT_EQ(listener.view.panels[1], u" Server: OFF");

    // Mode 1 with a secret key turns the encryption panel on only after SetProperties copies the
    // settings.
    opener.view.settings.mode = 1;
    opener.view.settings.secretKey = u"s3cret";
    opener.core->SetProperties();
    EXPECT_EQ(opener.view.panels[0], u" Encryption: ON");
}

// The listener's row reads Server and shows the remote address; the opener's row reads Client and
// shows the port it dialled.
TEST(MainCorePeers, BothSidesListThePeerWithItsRowTexts) {
    TCoreSide listener, opener;
    const LONG port = listener.Listen();
    ASSERT_TRUE(ConnectSides(opener, listener, port, u"ann", u"pw"));
    ASSERT_EQ(listener.view.peers.size(), 1u);
    const TPeerRow& server = listener.view.peers[0].second;
    EXPECT_EQ(server.username, u"ann");
    EXPECT_FALSE(server.address.empty());  // the address the connection came from
    EXPECT_EQ(server.connection, u"Server");
    const TPeerRow& client = opener.view.peers[0].second;
    EXPECT_EQ(client.username, u"ann");
    EXPECT_EQ(client.port, PortText(port));
    EXPECT_EQ(client.connection, u"Client");

    // Disconnect: the rows go with the closing event on both sides.
    opener.view.selectedPeer = opener.view.peers[0].first;
    // The Disconnect button follows the selection only after PeersSelectionChanged is called.
    opener.core->PeersSelectionChanged();
    EXPECT_TRUE(opener.view.buttons[TButton::Disconnect]);
    opener.core->DisconnectClick();
    // The opener drops its row at once, while the listener drops its row only after its closing
    // event is pumped.
    EXPECT_TRUE(opener.view.peers.empty());
    ASSERT_TRUE(PumpUntil([&] { return listener.view.peers.empty(); }));
    EXPECT_EQ(listener.view.panels[2], u" No active connection");
}

// Who may sign in: the protocol text exactly, a known user's password, and a
// user without a name only when guests are allowed.
TEST(MainCoreSignIn, RequestsAreAcceptedOnlyByTheRules) {
    // The protocol must match kProtocol exactly, case included; the user name matches in any case
    // and is shown as typed; an empty name opens only when guests are allowed and is shown as
    // Guest.
    const struct {
        const char* name;
        std::u16string protocol, user, password;
        bool allowGuests;
        bool opens;
        std::u16string shownAs;
    } cases[] = {
        {"known user", std::u16string(kProtocol), u"ann", u"pw", false, true, u"ann"},
        {"name in capitals", std::u16string(kProtocol), u"ANN", u"pw", false, true, u"ANN"},
        {"wrong password", std::u16string(kProtocol), u"ann", u"nope", false, false, u""},
        {"unknown user", std::u16string(kProtocol), u"bob", u"pw", false, false, u""},
        {"other protocol", u"OTHER", u"ann", u"pw", false, false, u""},
        {"protocol in lower case", u"quorvane_sockets", u"ann", u"pw", false, false, u""},
        {"guest, not allowed", std::u16string(kProtocol), u"", u"", false, false, u""},
        {"guest, allowed", std::u16string(kProtocol), u"", u"", true, true, u"Guest"},
    };
    TCoreSide listener;
    const LONG port = listener.Listen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One listener serves every row, so the guest rule is set before each Open.
        listener.view.settings.allowGuests = c.allowGuests;
        TRawPeer peer;
        peer.Open(port, c.user, c.password, c.protocol);
        ASSERT_TRUE(PumpUntil([&] { return !peer.opened.empty() || !peer.rejected.empty(); }));
        EXPECT_EQ(!peer.opened.empty(), c.opens);
        if (c.opens) {
            ASSERT_TRUE(PumpUntil([&] { return listener.view.peers.size() == 1; }));
            EXPECT_EQ(listener.view.peers[0].second.username, c.shownAs);
            // Closes the session and waits for the row to go, so the next case starts with an
            // empty list.
            peer.library->CloseSession(peer.session);
            ASSERT_TRUE(PumpUntil([&] { return listener.view.peers.empty(); }));
        }
    }
}

// The opener reports the host and port it could not reach; the listener shows a system-modal
// warning that names where the rejected request came from.
TEST(MainCoreSignIn, AWrongPasswordIsReportedOnBothSides) {
    TCoreSide listener, opener;
    const LONG port = listener.Listen();
    opener.core->ConnectClick(u"127.0.0.1", PortText(port), u"ann", u"wrong");
    ASSERT_TRUE(PumpUntil([&] { return !opener.view.boxes.empty() && !listener.view.boxes.empty(); }));
    EXPECT_EQ(opener.view.boxes[0].text, u"Cannot connect to 127.0.0.1:" + PortText(port));
    EXPECT_TRUE(opener.view.buttons[TButton::Connect]);
    const TRecordedBox& rejected = listener.view.boxes[0];
    EXPECT_EQ(rejected.caption, u"Information");
    // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
    EXPECT_EQ(rejected.text.rfind(u"Invocation rejected from ", 0), 0u);
    EXPECT_NE(rejected.text.find(u":"), std::u16string::npos);
    EXPECT_EQ(rejected.icon, TBoxIcon::Warning);
    EXPECT_TRUE(rejected.systemModal);
}

TEST(MainCoreConnect, ARefusedConnectionShowsHostAndPort) {
    TCoreSide opener;
    // A port nobody listens on: bind one and close it again.
    TLoopbackPort probe(false);
    const LONG port = probe.port();
    ASSERT_NE(port, 0);
    probe.Close();
    opener.core->ConnectClick(u"127.0.0.1", PortText(port), u"", u"");
    ASSERT_TRUE(PumpUntil([&] { return !opener.view.boxes.empty(); }));
    EXPECT_EQ(opener.view.boxes[0].text, u"Cannot connect to 127.0.0.1:" + PortText(port));
    EXPECT_TRUE(opener.view.buttons[TButton::Connect]);
    EXPECT_EQ(opener.view.panels[2], u" No active connection");
}

TEST(MainCoreConnect, CancelWhileConnectingShowsTheRejection) {
    TCoreSide opener;
    // A listener that never answers: the session stays pending.
    TLoopbackPort silent(true);
    const LONG port = silent.port();
    ASSERT_NE(port, 0);
    opener.core->ConnectClick(u"localhost", PortText(port), u"ann", u"pw");
    EXPECT_NE(opener.core->PendingHandle(), 0);
    // Cancelling reports at once: the box, the cleared PendingHandle and the buttons are checked
    // without pumping any events.
    opener.core->CancelClick();
    silent.Close();
    ASSERT_EQ(opener.view.boxes.size(), 1u);
    EXPECT_EQ(opener.view.boxes[0].text, u"Cannot connect to localhost:" + PortText(port));
    EXPECT_EQ(opener.core->PendingHandle(), 0);
    EXPECT_TRUE(opener.view.buttons[TButton::Connect]);
    EXPECT_FALSE(opener.view.buttons[TButton::Cancel]);
}

// ChatClick returns false and shows a box when no peer is connected, and nothing is logged.
TEST(MainCoreChecks, WithoutPeersNothingIsSent) {
    TCoreSide side;
    EXPECT_FALSE(side.core->ChatClick(u"hello"));
    ASSERT_EQ(side.view.boxes.size(), 1u);
    EXPECT_EQ(side.view.boxes[0].text, u"There is no connected peer!");
    EXPECT_TRUE(side.view.chat.empty());
}

TEST(MainCoreChat, ALineIsLoggedOnBothSidesAndThePeerIsSelectedFirst) {
    TCoreSide listener, opener;
    const LONG port = listener.Listen();
    ASSERT_TRUE(ConnectSides(opener, listener, port));
    // 0 means no peer is selected; ChatClick selects the first one before sending.
    ASSERT_EQ(opener.view.selectedPeer, 0u);
    // The line carries ESC and U+0085 to show how each side displays control characters.
    ASSERT_TRUE(opener.core->ChatClick(u"hello \x1b[2J\u0085there"));
    EXPECT_EQ(opener.view.selectedPeer, opener.view.peers[0].first);
    ASSERT_EQ(opener.view.chat.size(), 1u);
    const std::u16string& own = opener.view.chat[0];
    EXPECT_EQ(own.front(), u'[');
    EXPECT_NE(own.find(u"] Me:hello \x1b[2J"), std::u16string::npos);  // our own text as typed

    ASSERT_TRUE(PumpUntil([&] { return !listener.view.chat.empty(); }));
    const std::u16string& theirs = listener.view.chat[0];
    EXPECT_EQ(theirs.front(), u'[');
    // The peer's control characters are shown, never acted on.
    const std::u16string& from = listener.view.peers[0].second.address;
    EXPECT_NE(theirs.find(u"] " + from + u":hello \\x1b[2J\\u0085there"), std::u16string::npos)
        << std::string(theirs.begin(), theirs.end());

    EXPECT_TRUE(opener.core->ChatClick(u""));  // an empty line is sent too
    // The last five characters of the own log line are "] Me:", with nothing after the colon.
    EXPECT_EQ(opener.view.chat.back().substr(opener.view.chat.back().size() - 5), u"] Me:");
}

TEST(MainCoreAlert, TheReceiverSeesASystemModalWarning) {
    TCoreSide listener, opener;
    const LONG port = listener.Listen();
    ASSERT_TRUE(ConnectSides(opener, listener, port));
    ASSERT_TRUE(opener.core->AlertClick(u"wake up\r\nnow"));
    // An alert is not written to the sender's own chat log.
    EXPECT_TRUE(opener.view.chat.empty());
    ASSERT_TRUE(PumpUntil([&] { return !listener.view.boxes.empty(); }));
    const TRecordedBox& box = listener.view.boxes[0];
    EXPECT_EQ(box.caption, u"Alert");
    EXPECT_EQ(box.icon, TBoxIcon::Warning);
    EXPECT_TRUE(box.systemModal);
    EXPECT_EQ(box.text.rfind(u"From " + listener.view.peers[0].second.address + u" at ", 0), 0u);
    // Two carriage returns separate the "From ... at" header from the body, in which CR LF is
    // escaped as \x0d\x0a.
    const auto breaks = box.text.find(u"\r\r");
    ASSERT_NE(breaks, std::u16string::npos);
    EXPECT_EQ(box.text.substr(breaks + 2), u"wake up\\x0d\\x0anow");
}

// Each box runs a nested event loop in which the next alert opens the next
// box: a flood of alerts must not stack boxes without end.
TEST(MainCoreAlert, AFloodOfAlertsOpensOnlyAFewBoxesAtATime) {
    TCoreSide listener;
    const LONG port = listener.Listen();
    TRawPeer sender;
    sender.Open(port);
    ASSERT_TRUE(sender.WaitOpen());
    int deepest = 0, open = 0;
    // The hook runs while a box is open: it counts how deeply boxes nest and pumps events, so the
    // next alert can open a box inside this one.
    listener.view.whileBoxIsOpen = [&] {
        deepest = std::max(deepest, ++open);
        PumpUntil([&] { return !listener.view.chat.empty(); });
        --open;
    };
    // All five alerts are sent before the listener pumps any events.
    for (int i = 0; i < 5; ++i) {
        sender.library->TextToBuffer(sender.session, u"alert " + PortText(i));
        sender.library->SendPacket(sender.session, 10, false);
    }
    ASSERT_TRUE(PumpUntil([&] { return !listener.view.chat.empty() && open == 0; }));
    // At most four boxes nest; the fifth alert, "alert 4" counted from 0, goes to the chat log
    // instead.
    EXPECT_EQ(deepest, 4);
    EXPECT_EQ(listener.view.boxes.size(), 4u);
    // Nothing is lost: what the boxes could not show is in the chat log.
    EXPECT_NE(listener.view.chat[0].find(u"] Alert: From "), std::u16string::npos);
    EXPECT_NE(listener.view.chat[0].find(u"alert 4"), std::u16string::npos);
}

// SetProperties copies the settings into the library: the SOCKS server and user are trimmed,
// socks5 gives version 5, and the fingerprints are joined with JoinCommaText.
TEST(MainCoreSettings, SetPropertiesCopiesTheSettingsIntoTheLibrary) {
    TCoreSide side;
    TSettings& s = side.view.settings;
    s.mode = 1;
    s.secretKey = u"key";
    s.remoteFingerprints = {u"AAAA", u"BBBB"};
    s.serverAddress = u"127.0.0.1";
    s.clientAddress = u"127.0.0.2";
    s.socks5 = true;
    s.socksServer = u"  proxy.example  ";
    s.socksPort = u"1080";
    s.socksUser = u" user ";
    side.core->SetProperties();
    ISocketLibrary* library = side.core->Library()->object();
    LONG value = 0;
    library->get_SecurityMode(&value);
    EXPECT_EQ(value, 1);
    library->get_SocksVersion(&value);
    EXPECT_EQ(value, 5);
    library->get_SocksPort(&value);
    EXPECT_EQ(value, 1080);
    // Calls one of the library's BSTR getters through a member pointer and returns the text.
    const auto text = [&](HRESULT (ISocketLibrary::*get)(BSTR*)) {
        TBstr out;
        (library->*get)(out.out());
        return out.str();
    };
    EXPECT_EQ(text(&ISocketLibrary::get_SocksServer), u"proxy.example");
    EXPECT_EQ(text(&ISocketLibrary::get_SocksUsername), u"user");
    EXPECT_EQ(text(&ISocketLibrary::get_ServerAddress), u"127.0.0.1");
    EXPECT_EQ(text(&ISocketLibrary::get_ClientAddress), u"127.0.0.2");
    EXPECT_EQ(text(&ISocketLibrary::get_SecretKey), u"key");
    EXPECT_EQ(text(&ISocketLibrary::get_Fingerprints), JoinCommaText(s.remoteFingerprints));
    EXPECT_TRUE(side.view.boxes.empty());

    // A secret the 8-bit code page cannot hold fails every session: say so.
    s.secretKey = u"\u043a\u043b\u044e\u0447";
    side.core->SetProperties();
    // Exactly one box is shown, and its text has to mention the code page.
    ASSERT_EQ(side.view.boxes.size(), 1u);
    EXPECT_NE(side.view.boxes[0].text.find(u"code page"), std::u16string::npos);
}

}  // namespace
}  // namespace corvex::demo::testing
