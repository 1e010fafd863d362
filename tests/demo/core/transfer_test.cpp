// File transfer between two cores, and against a hand-driven hostile sender:
// what arrives, under which name, and what is left behind when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "demo/core/compressed_piece.h"

#include "core_fixture.h"

namespace corvex::demo::testing {
namespace {

namespace fs = std::filesystem;

// The receiver keeps an unfinished download under a name ending in .part, as the hostile-sender
// tests show; this tells a leftover apart from a finished file.
bool IsTemporary(const std::string& name) { return name.ends_with(".part"); }

bool NoTemporaryFiles(const fs::path& folder) {
    for (const std::string& name : FolderNames(folder))
        if (IsTemporary(name)) return false;
    return true;
}

// Listens first and then connects the opener to the returned port. Since listener is declared
// first, it is built first and destroyed last.
struct TPair {
    TPair() {
        port = listener.Listen();
        EXPECT_TRUE(ConnectSides(opener, listener, port));
    }
    TCoreSide listener, opener;
    LONG port = 0;
};

// Returns null until the operation has a row, so polling predicates can run before the transfer
// shows up.
const std::u16string* Status(const TRecordingView& view, std::u16string_view operation) {
    const TRecordedTransfer* row = view.LastTransfer(operation);
    return row == nullptr ? nullptr : &row->row.status;
}

bool StatusIs(const TRecordingView& view, std::u16string_view operation, std::u16string_view status) {
    const std::u16string* current = Status(view, operation);
    return current != nullptr && *current == status;
}

// Runs the same transfer plain and compressed. A file named report.bin is already in the
// downloads, so the incoming one must take the next free name, "report (1).bin", and leave the old
// three bytes alone. The downloaded count is 300000, the file's size, even when compressed pieces
// travel.
TEST(Transfer, AFileArrivesByteIdenticalUnderAFreeName) {
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        TPair pair;
        const auto bytes = SampleBytes(300000, compressed ? 1 : 2);
        const fs::path source = pair.opener.folder.path() / "report.bin";
        WriteFileBytes(source, bytes);
        // A file of that name is there already: it must stay as it is.
        fs::create_directories(pair.listener.downloads());
        WriteFileBytes(pair.listener.downloads() / "report.bin", {1, 2, 3});

        pair.opener.view.compression = compressed;
        pair.opener.core->SendClick(source.u16string());
        // TimerTick is called on each pass, as the program's timer would be.
        ASSERT_TRUE(PumpUntil([&] {
            pair.opener.core->TimerTick();
            return StatusIs(pair.opener.view, u"upload", u"Done.") && StatusIs(pair.listener.view, u"download", u"Done.");
        }));
        EXPECT_EQ(ReadFileBytes(pair.listener.downloads() / "report (1).bin"), bytes);
        EXPECT_EQ(ReadFileBytes(pair.listener.downloads() / "report.bin"), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_EQ(FolderNames(pair.listener.downloads()), (std::vector<std::string>{"report (1).bin", "report.bin"}));
        const TRecordedTransfer* download = pair.listener.view.LastTransfer(u"download");
        EXPECT_EQ(download->row.file, u"report (1).bin");
        EXPECT_EQ(download->row.username, u"ann");
        EXPECT_EQ(download->done, 300000);
        const TRecordedTransfer* upload = pair.opener.view.LastTransfer(u"upload");
        EXPECT_EQ(upload->row.file, source.u16string());
        EXPECT_FALSE(pair.opener.view.buttons[TButton::Abort]);
    }
}

// A file of zero bytes still ends with a finished file of its own name and no leftover .part.
TEST(Transfer, AnEmptyFileArrivesEmpty) {
    TPair pair;
    const fs::path source = pair.opener.folder.path() / "empty.txt";
    WriteFileBytes(source, {});
    pair.opener.core->SendClick(source.u16string());
    ASSERT_TRUE(PumpUntil([&] {
        return StatusIs(pair.opener.view, u"upload", u"Done.") && StatusIs(pair.listener.view, u"download", u"Done.");
    }));
    EXPECT_EQ(FolderNames(pair.listener.downloads()), std::vector<std::string>{"empty.txt"});
    EXPECT_EQ(fs::file_size(pair.listener.downloads() / "empty.txt"), 0u);
}

// The second click comes before any pumping, so the first upload row is Canceled at once on the
// sender. On the receiver, the oldest row ends Canceled and only second.bin is left, so the
// canceled download left no file.
TEST(Transfer, ASecondOfferCancelsTheFirstOnBothSides) {
    TPair pair;
    const fs::path first = pair.opener.folder.path() / "first.bin";
    const fs::path second = pair.opener.folder.path() / "second.bin";
    WriteFileBytes(first, SampleBytes(2000000, 3));
    const auto secondBytes = SampleBytes(50000, 4);
    WriteFileBytes(second, secondBytes);
    pair.opener.core->SendClick(first.u16string());
    const TRowId firstUpload = pair.opener.view.LastTransferRow(u"upload");
    pair.opener.core->SendClick(second.u16string());
    EXPECT_EQ(pair.opener.view.transfers.at(firstUpload).row.status, u"Canceled");
    ASSERT_TRUE(PumpUntil([&] { return StatusIs(pair.listener.view, u"download", u"Done."); }));
    EXPECT_EQ(pair.listener.view.transfers.begin()->second.row.status, u"Canceled");
    EXPECT_EQ(FolderNames(pair.listener.downloads()), std::vector<std::string>{"second.bin"});
    EXPECT_EQ(ReadFileBytes(pair.listener.downloads() / "second.bin"), secondBytes);
}

// Packets of different codes overtake each other: an offer sent while pieces
// of the previous file are under way could reach the peer first, and those
// pieces would land in the new file.
TEST(Transfer, ReplacingARunningUploadKeepsItsPiecesOutOfTheNextFile) {
    // The wait until uploadSent > 0 makes sure pieces of the 8000000-byte file are already on the
    // way when the second offer goes out. The pump below also stops on the error status, so a
    // mix-up ends the wait quickly; the check at 408 then demands Done.
    TPair pair;
    const fs::path first = pair.opener.folder.path() / "first.bin";
    const fs::path second = pair.opener.folder.path() / "second.bin";
    WriteFileBytes(first, SampleBytes(8000000, 7));
    const auto secondBytes = SampleBytes(300000, 8);
    WriteFileBytes(second, secondBytes);
    pair.opener.core->SendClick(first.u16string());
    const TPeer& sender = *pair.opener.core->Peers().all()[0];
    ASSERT_TRUE(PumpUntil([&] { return sender.uploadSent > 0; }));
    pair.opener.core->SendClick(second.u16string());
    ASSERT_TRUE(PumpUntil([&] {
        return StatusIs(pair.listener.view, u"download", u"Done.") || StatusIs(pair.listener.view, u"download", u"Error: more data than offered");
    }));
    EXPECT_EQ(pair.listener.view.transfers.begin()->second.row.status, u"Canceled");
    EXPECT_EQ(*Status(pair.listener.view, u"download"), u"Done.");
    EXPECT_EQ(ReadFileBytes(pair.listener.downloads() / "second.bin"), secondBytes);
}

// The listener ends the session in the middle of an upload. The opener's row must keep its last
// progress text instead of being rewritten, and once the row has no peer, selecting it must not
// enable Abort.
TEST(Transfer, TheEndOfTheSessionLeavesTheUploadRowWithItsLastText) {
    TPair pair;
    const fs::path source = pair.opener.folder.path() / "big.bin";
    WriteFileBytes(source, SampleBytes(8000000, 9));
    pair.opener.core->SendClick(source.u16string());
    const TRowId upload = pair.opener.view.LastTransferRow(u"upload");
    ASSERT_TRUE(PumpUntil([&] { return pair.opener.core->Peers().all()[0]->uploadSent > 0; }));
    // This tick writes the "sent/total" progress text, so the total 8000000 appears after the
    // slash.
    pair.opener.core->TimerTick();
    const std::u16string last = pair.opener.view.transfers.at(upload).row.status;
    EXPECT_NE(last.find(u"/8000000"), std::u16string::npos);
    pair.listener.view.selectedPeer = pair.listener.view.peers[0].first;
    pair.listener.core->DisconnectClick();
    ASSERT_TRUE(PumpUntil([&] { return pair.opener.core->Peers().size() == 0; }));
    pair.opener.core->TimerTick();
    EXPECT_EQ(pair.opener.view.transfers.at(upload).row.status, last);
    pair.opener.view.selectedTransfer = upload;
    pair.opener.core->TransfersSelectionChanged();
    EXPECT_FALSE(pair.opener.view.buttons[TButton::Abort]);  // the row has no peer any more
}

// The wait until the receiver has some bytes makes sure a partial file exists before the abort.
// Selecting the row enables Abort, and the click marks the row Aborted and disables the button at
// once. The receiver then shows Aborted and removes what it had written.
TEST(Transfer, AbortStopsBothSidesAndLeavesNoFile) {
    TPair pair;
    const fs::path source = pair.opener.folder.path() / "big.bin";
    WriteFileBytes(source, SampleBytes(8000000, 5));
    pair.opener.core->SendClick(source.u16string());
    const TRowId upload = pair.opener.view.LastTransferRow(u"upload");
    ASSERT_TRUE(PumpUntil([&] { return pair.listener.core->Peers().all()[0]->downloadReceived > 0; }));
    pair.opener.view.selectedTransfer = upload;
    pair.opener.core->TransfersSelectionChanged();
    EXPECT_TRUE(pair.opener.view.buttons[TButton::Abort]);
    pair.opener.core->AbortClick();
    EXPECT_EQ(pair.opener.view.transfers.at(upload).row.status, u"Aborted");
    EXPECT_FALSE(pair.opener.view.buttons[TButton::Abort]);
    ASSERT_TRUE(PumpUntil([&] { return StatusIs(pair.listener.view, u"download", u"Aborted"); }));
    EXPECT_TRUE(FolderNames(pair.listener.downloads()).empty());
}

// A missing file gets a message box and no row.
TEST(Transfer, TheSenderRefusesWhatItCannotSend) {
    TPair pair;
    pair.opener.core->SendClick((pair.opener.folder.path() / "missing.bin").u16string());
    EXPECT_TRUE(pair.opener.view.HasBox(u"File does not exist!"));
    // Sizes travel in 32 bits: a file of 2 GiB (sparse here) is refused with a reason.
    const fs::path huge = pair.opener.folder.path() / "huge.bin";
    WriteFileBytes(huge, {});
    // 2^31 bytes is one more than the largest signed 32-bit size, 2147483647, so this is the
    // smallest size that is refused. resize_file makes the file without writing its bytes.
    fs::resize_file(huge, std::uintmax_t{1} << 31);
    pair.opener.core->SendClick(huge.u16string());
    ASSERT_EQ(pair.opener.view.boxes.size(), 2u);
    EXPECT_NE(pair.opener.view.boxes[1].text.find(u"2 GiB"), std::u16string::npos);
    EXPECT_TRUE(pair.opener.view.transfers.empty());
}

// Right after the click the row reads "handshaking", and the next tick turns it into "0/100000".
// The total is the file's 100000 bytes even though compression is on.
TEST(Transfer, TheProgressTextCountsFileBytes) {
    TPair pair;
    const fs::path source = pair.opener.folder.path() / "p.bin";
    WriteFileBytes(source, SampleBytes(100000, 6));
    pair.opener.view.compression = true;
    pair.opener.core->SendClick(source.u16string());
    EXPECT_EQ(*Status(pair.opener.view, u"upload"), u"handshaking");
    pair.opener.core->TimerTick();
    EXPECT_EQ(*Status(pair.opener.view, u"upload"), u"0/100000");
    ASSERT_TRUE(PumpUntil([&] { return StatusIs(pair.listener.view, u"download", u"Done."); }));
    pair.listener.core->TimerTick();  // a finished row keeps its last text
    EXPECT_EQ(*Status(pair.listener.view, u"download"), u"Done.");
}

// A hostile sender: a raw library object signed in to a listening core.
struct THostile {
    // The raw sender opens a session to the listening port. The constructor waits until the
    // receiver lists it as its one peer, so every test starts signed in.
    THostile() {
        port = receiver.Listen();
        sender.Open(port);
        EXPECT_TRUE(sender.WaitOpen());
        EXPECT_TRUE(PumpUntil([&] { return receiver.core->Peers().size() == 1; }));
    }
    // Waits until the receiver has answered the offer one way or the other.
    bool OfferAnswered() {
        // An offer counts as answered once code 31 has been received or any alert has arrived;
        // refused offers produce the alert.
        return PumpUntil([&] {
            return std::count(sender.received.begin(), sender.received.end(), 31) > 0 || !sender.alerts.empty();
        });
    }
    bool Accepted() const { return std::count(sender.received.begin(), sender.received.end(), 31) > 0; }
    // Waits for the okay of every data packet sent so far.
    bool DataAcknowledged(std::size_t sent) {
        // Counts every code-32 okay received during the session. So `sent` is the total of data
        // packets sent so far, not the number since the last call: at 572 it is the bad piece plus
        // `ten`, so 2.
        return PumpUntil([&] { return std::count(sender.okays.begin(), sender.okays.end(), 32) >= long(sent); });
    }
    TCoreSide receiver;
    TRawPeer sender;
    LONG port = 0;
};

// Offered names are cut to their last component for both separator kinds and a drive prefix, and
// the escape character becomes "_". Names that leave nothing to name a file, such as ".", "..",
// empty, a trailing separator or a trailing "..", get an alert starting "File refused: " and a row
// status, and no file is created.
TEST(HostileSender, NamesAreReducedToTheirLastComponentOrRefused) {
    const struct {
        std::u16string offered;
        const char* stored;  // null: refused
    } cases[] = {
        {u"..\\..\\windows\\evil.dll", "evil.dll"},
        {u"../../etc/passwd", "passwd"},
        {u"/abs/x.txt", "x.txt"},
        {u"C:autoexec.bat", "autoexec.bat"},
        {u"a\x1b[1m.txt", "a_[1m.txt"},
        {u"..", nullptr},
        {u".", nullptr},
        {u"", nullptr},
        {u"dir/..", nullptr},
        {u"C:\\dir\\", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offered.begin(), c.offered.end()));
        THostile h;
        h.sender.SendOffer(c.offered, 3, false);
        ASSERT_TRUE(h.OfferAnswered());
        EXPECT_EQ(h.Accepted(), c.stored != nullptr);
        if (c.stored == nullptr) {
            ASSERT_EQ(h.sender.alerts.size(), 1u);
            EXPECT_EQ(h.sender.alerts[0].rfind(u"File refused: ", 0), 0u);
            const std::u16string& status = h.receiver.view.LastTransfer(u"download")->row.status;
            EXPECT_EQ(status, u"Refused: the offered name names no file");
            EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
            continue;
        }
        // Sends three bytes to match the offered size of 3, so the download completes and the
        // stored name can be checked.
        h.sender.SendData({'a', 'b', 'c'});
        ASSERT_TRUE(PumpUntil([&] { return StatusIs(h.receiver.view, u"download", u"Done."); }));
        EXPECT_EQ(FolderNames(h.receiver.downloads()), std::vector<std::string>{c.stored});
    }
}

// Each case sends one bad piece after an accepted offer of 100 bytes. It expects the matching
// error status, no file, and an alert back to the sender. After that, one more piece must be
// acknowledged without bringing a file back.
TEST(HostileSender, BadPiecesEndTheDownloadAndLeaveNoFile) {
    const std::vector<std::uint8_t> ten(10, 'x');
    const std::vector<std::uint8_t> twoHundred(200, 'y');
    std::vector<std::uint8_t> twoFrames = StoredFrame(ten);
    const auto more = StoredFrame(ten);
    twoFrames.insert(twoFrames.end(), more.begin(), more.end());
    std::vector<std::uint8_t> cutShort = StoredFrame(ten);
    // Dropping the last byte leaves a frame whose records end early.
    cutShort.pop_back();
    const struct {
        const char* name;
        std::int32_t size;
        bool compressed;
        std::vector<std::uint8_t> piece;
        std::u16string status;
    } cases[] = {
        // Two frames may decode to 65,536 bytes: far more than 100 + 32,767.
        {"frames beyond the offer", 100, true, twoFrames, u"Error: more data than offered"},
        // One frame passes the bound but decodes to more than is expected.
        {"decoded beyond the offer", 100, true, StoredFrame(twoHundred), u"Error: more data than offered"},
        {"damaged frame", 100, true, StoredFrame(ten, 0x00), u"Error: a piece does not decompress"},
        {"records cut short", 100, true, cutShort, u"Error: a piece does not decompress"},
        {"plain data beyond the offer", 100, false, twoHundred, u"Error: more data than offered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        THostile h;
        h.sender.SendOffer(u"x.bin", c.size, c.compressed);
        ASSERT_TRUE(h.OfferAnswered());
        ASSERT_TRUE(h.Accepted());
        h.sender.SendData(c.piece);
        ASSERT_TRUE(PumpUntil([&] { return StatusIs(h.receiver.view, u"download", c.status); }));
        EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
        ASSERT_TRUE(PumpUntil([&] { return !h.sender.alerts.empty(); }));  // the sender is told why
        // Further pieces are ignored.
        h.sender.SendData(ten);
        ASSERT_TRUE(h.DataAcknowledged(2));
        EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
    }
}

// Waiting for the okay shows the receiver has handled the packet before the checks. It must not
// have opened a row or a file.
TEST(HostileSender, DataBeforeAnyOfferIsIgnored) {
    THostile h;
    h.sender.SendData({1, 2, 3});
    ASSERT_TRUE(h.DataAcknowledged(1));
    EXPECT_TRUE(h.receiver.view.transfers.empty());
    EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
}

TEST(HostileSender, ANegativeSizeIsRefused) {
    THostile h;
    h.sender.SendOffer(u"x.bin", -5, false);
    ASSERT_TRUE(h.OfferAnswered());
    EXPECT_FALSE(h.Accepted());
    EXPECT_EQ(h.receiver.view.LastTransfer(u"download")->row.status, u"Refused: the offer announces a negative size");
}

// Half of the offered 100 bytes arrive, so a .part file exists. Closing the session from the
// sender side must remove it once the peer is gone.
TEST(HostileSender, TheEndOfTheSessionRemovesAnUnfinishedFile) {
    THostile h;
    h.sender.SendOffer(u"part.bin", 100, false);
    ASSERT_TRUE(h.OfferAnswered());
    h.sender.SendData(std::vector<std::uint8_t>(50, 'z'));
    ASSERT_TRUE(h.DataAcknowledged(1));
    ASSERT_EQ(FolderNames(h.receiver.downloads()).size(), 1u);  // the temporary file
    EXPECT_TRUE(IsTemporary(FolderNames(h.receiver.downloads())[0]));
    h.sender.library->CloseSession(h.sender.session);
    ASSERT_TRUE(PumpUntil([&] { return h.receiver.core->Peers().size() == 0; }));
    EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
}

// Destroying the receiver's core removes the partial file within the reset itself, since it is
// checked right away without pumping.
TEST(HostileSender, ClosingTheProgramRemovesAnUnfinishedFile) {
    THostile h;
    h.sender.SendOffer(u"part.bin", 100, false);
    ASSERT_TRUE(h.OfferAnswered());
    h.sender.SendData(std::vector<std::uint8_t>(50, 'z'));
    ASSERT_TRUE(h.DataAcknowledged(1));
    ASSERT_EQ(FolderNames(h.receiver.downloads()).size(), 1u);
    h.receiver.core.reset();
    EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
}

// An abort from the sender marks the row Aborted and leaves neither the .part file nor any other
// file.
TEST(HostileSender, AnAbortRemovesTheUnfinishedFile) {
    THostile h;
    h.sender.SendOffer(u"part.bin", 100, false);
    ASSERT_TRUE(h.OfferAnswered());
    h.sender.SendData(std::vector<std::uint8_t>(50, 'z'));
    ASSERT_TRUE(h.DataAcknowledged(1));
    h.sender.SendAbort();
    ASSERT_TRUE(PumpUntil([&] { return StatusIs(h.receiver.view, u"download", u"Aborted"); }));
    EXPECT_TRUE(NoTemporaryFiles(h.receiver.downloads()));
    EXPECT_TRUE(FolderNames(h.receiver.downloads()).empty());
}

// Sends 105 offers. Exactly 100 must be accepted, and the first refusal brings a single alert that
// names the limit.
TEST(HostileSender, OffersAreBoundedPerSession) {
    THostile h;
    const int limit = 100;
    for (int i = 0; i < limit + 5; ++i) h.sender.SendOffer(u"f.bin", 10, false);
    ASSERT_TRUE(PumpUntil([&] {
        return std::count(h.sender.received.begin(), h.sender.received.end(), 31) == limit && h.sender.alerts.size() == 1;
    }));
    EXPECT_NE(h.sender.alerts[0].find(u"files in one session"), std::u16string::npos);
    // Every accepted offer but the last was canceled by the next; the refusal is listed once.
    EXPECT_EQ(h.receiver.view.transfers.size(), static_cast<std::size_t>(limit + 1));
    // Each accepted offer cancels the one before, so at most the last can have left a file.
    EXPECT_LE(FolderNames(h.receiver.downloads()).size(), 1u);
}

// CountFrames gives 0 for no bytes and 1 for one frame, and nullopt once a stray byte follows a
// frame. In the FramesFit table, 0 frames fit in 0 bytes and 1 frame needs at least 1. Two frames
// need 32769 and three need 65537, so each further frame adds 32768, and a negative allowance fits
// nothing.
TEST(CompressedPiece, FramesAreCountedAndBounded) {
    EXPECT_EQ(CountFrames({}), 0);
    const auto one = StoredFrame({1, 2, 3});
    EXPECT_EQ(CountFrames(one), 1);
    std::vector<std::uint8_t> extra = one;
    extra.push_back(0);
    EXPECT_EQ(CountFrames(extra), std::nullopt);
    const struct {
        std::int64_t frames, allowed;
        bool fits;
    } cases[] = {
        {0, 0, true},      {1, 1, true},      {1, 0, false},  // nothing left: no frame fits
        {2, 32768, false}, {2, 32769, true},  {3, 65536, false},
        {3, 65537, true},  {1, -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(FramesFit(c.frames, c.allowed), c.fits) << c.frames << " " << c.allowed;
}

}  // namespace
}  // namespace corvex::demo::testing
