/*
 * Exercises the class registry, which keeps one INI-style section per CLSID with ProgID, server
 * path, threading model and description, in a file under the XDG data home. Registration tests run
 * inside a TemporaryDataHome so the file lands in a fresh folder. They check permissions,
 * replacement by CLSID, case-insensitive ProgID lookup, and refusal of values that could add
 * lines. Failures are checked both by HRESULT and by the description left in the calling thread's
 * error information, read with TakeErrorDescription. The ParseClassFile and FormatClassFile tests
 * work on text alone and touch no file.
 */
#include "automation/standin/class_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data_home.h"
#include "error_text.h"

namespace corvex::standin::test {
namespace {

constexpr CLSID kFirst = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr CLSID kSecond = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

// The default server is an absolute path, because relative and empty servers are refused, as the
// refusal test shows.
ClassRecord Record(const CLSID& clsid, std::string progId, std::string server = "/opt/lib/libexample.so") {
    return {clsid, std::move(progId), std::move(server), "Apartment", "An example"};
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Masking with 07777 keeps only permission and special bits, so the file-type bits of st_mode do
// not spoil the comparison with 0700 or 0600.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    // The result of stat is not checked; if it fails, the zeroed status gives a mode of 0.
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(ClassRegistry, RegisteringWritesAnOwnerOnlyFileInAnOwnerOnlyFolder) {
    TemporaryDataHome home;
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.One")), S_OK);
    // ClassFilePath follows XDG_DATA_HOME, which the TemporaryDataHome has pointed at its own data
    // folder.
    EXPECT_EQ(ClassFilePath(), home.file());
    EXPECT_EQ(ModeOf(home.folder()), 0700u);
    EXPECT_EQ(ModeOf(home.file()), 0600u);
    const std::string text = ReadFile(home.file());
    // The section header is the CLSID in braced upper-case form, followed by the five keys in
    // exactly this order, each on its own line.
    EXPECT_NE(text.find("[{11111111-2222-3333-4444-555555555555}]\nProgID=Example.One\n"
                        "Server=/opt/lib/libexample.so\nThreadingModel=Apartment\nDescription=An example\n"),
              std::string::npos)
        << text;
    // The folder must hold only classes.ini after a write, so no temporary or backup file may be
    // left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"classes.ini"}) << "no temporary file is left behind";
}

TEST(ClassRegistry, RecordsAreFoundReplacedAndRemovedOneByOne) {
    TemporaryDataHome home;
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.One")), S_OK);
    ASSERT_EQ(RegisterClass(Record(kSecond, "Example.Two")), S_OK);
    // Registering kFirst a second time replaces its record instead of adding one, so FindClass
    // must return the newer server.
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.One", "/opt/lib/libnewer.so")), S_OK);
    ClassRecord found;
    ASSERT_EQ(FindClass(kFirst, &found), S_OK);
    EXPECT_EQ(found.server, "/opt/lib/libnewer.so");
    CLSID clsid{};
    EXPECT_EQ(FindProgId("example.TWO", &clsid), S_OK) << "ProgIDs match without regard to case";
    EXPECT_EQ(clsid, kSecond);

    ASSERT_EQ(UnregisterClass(kFirst), S_OK);
    EXPECT_EQ(FindClass(kFirst, &found), REGDB_E_CLASSNOTREG);
    // TakeErrorDescription also takes the error object, so the thread holds none before the next
    // check.
    EXPECT_NE(TakeErrorDescription().find("is not recorded"), std::string::npos);
    EXPECT_EQ(FindProgId("Example.One", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(FindClass(kSecond, &found), S_OK);
    EXPECT_EQ(UnregisterClass(kFirst), S_OK) << "removing what is not there is not a failure";
}

TEST(ClassRegistry, AProgIdMovesToTheClassThatRegistersItLast) {
    TemporaryDataHome home;
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.Shared")), S_OK);
    // The same ProgID in a different case moves to kSecond. kFirst keeps its record, now with an
    // empty ProgID, as checked below.
    ASSERT_EQ(RegisterClass(Record(kSecond, "EXAMPLE.SHARED")), S_OK);
    CLSID clsid{};
    ASSERT_EQ(FindProgId("Example.Shared", &clsid), S_OK);
    EXPECT_EQ(clsid, kSecond);
    ClassRecord first;
    ASSERT_EQ(FindClass(kFirst, &first), S_OK);
    EXPECT_EQ(first.progId, "");
}

TEST(ClassRegistry, ValuesThatWouldAddLinesAndRelativeServersAreRefused) {
    TemporaryDataHome home;
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.One")), S_OK);
    const std::string before = ReadFile(home.file());
    // The cases contain, in turn, a newline, a carriage return, an embedded NUL, a relative server
    // and an empty server. Each one must be refused with E_INVALIDARG and must leave a
    // description.
    const ClassRecord cases[] = {
        Record(kSecond, "Example.Two\n[{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}]"),
        Record(kSecond, "Example.Two", "/opt/lib/lib.so\rServer=/tmp/evil.so"),
        Record(kSecond, std::string("Example\0Two", 11)),
        Record(kSecond, "Example.Two", "lib/libexample.so"),
        Record(kSecond, "Example.Two", ""),
    };
    for (const ClassRecord& record : cases) {
        EXPECT_EQ(RegisterClass(record), E_INVALIDARG) << record.progId << " " << record.server;
        EXPECT_NE(TakeErrorDescription(), "");
    }
    // The file must be byte-for-byte the same as before, so a refused record writes nothing at
    // all.
    EXPECT_EQ(ReadFile(home.file()), before);
}

TEST(ClassRegistry, RegistrationRefusesAFolderOthersCanWrite) {
    TemporaryDataHome home;
    ASSERT_EQ(RegisterClass(Record(kFirst, "Example.One")), S_OK);
    // The folder is widened to 0777 after the first registration, so only the second write meets
    // it and must fail with REGDB_E_WRITEREGDB.
    chmod(home.folder().c_str(), 0777);
    EXPECT_EQ(RegisterClass(Record(kSecond, "Example.Two")), REGDB_E_WRITEREGDB);
    EXPECT_NE(TakeErrorDescription().find("writable by group or others"), std::string::npos);
}

TEST(ClassRegistry, RelativeDataHomeIsIgnoredForHome) {
    TemporaryDataHome home;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", home.root().c_str(), 1);
    // A relative XDG_DATA_HOME, and below an empty one, is passed over in favour of
    // HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(ClassFilePath(), home.root() + "/.local/share/corvex/classes.ini");
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(ClassFilePath(), home.root() + "/.local/share/corvex/classes.ini");
    // Restores HOME to its saved value, which is the empty text when HOME was unset.
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(ClassFileFormat, ReadsWhatHandsMayHaveWrittenAndSkipsTheRest) {
    // Comments start with ';' or '#', and CRLF endings are accepted. A key before any section is
    // dropped, and a value splits at its first '=' only. Unknown keys and lines without '=' are
    // skipped. A header that is no CLSID ends the current section, so ProgID=Lost is lost. Headers
    // differing only in case name one class, so the later section wins. Values are not trimmed,
    // and a last line without a newline is still read.
    const std::string text =
        "; comment\r\n"
        "ProgID=Outside.Any.Section\n"
        "[{11111111-2222-3333-4444-555555555555}]\r\n"
        "# another comment\n"
        "ProgID=Example.One\r\n"
        "Server=/a=b/lib.so\n"
        "Unknown=ignored\n"
        "no equals sign\n"
        "[not a clsid]\n"
        "ProgID=Lost\n"
        "[{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}]\n"
        "ProgID=Early\n"
        "[{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}]\n"
        "Description= spaces kept \n"
        "ThreadingModel=Both";
    const std::vector<ClassRecord> records = ParseClassFile(text);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].clsid, kFirst);
    EXPECT_EQ(records[0].progId, "Example.One");
    EXPECT_EQ(records[0].server, "/a=b/lib.so");
    EXPECT_EQ(records[1].clsid, kSecond);
    EXPECT_EQ(records[1].progId, "") << "a repeated section replaces the earlier one";
    EXPECT_EQ(records[1].description, " spaces kept ");
    EXPECT_EQ(records[1].threadingModel, "Both");
}

TEST(ClassFileFormat, WhatIsWrittenReadsBackTheSame) {
    // The second record has an empty ProgID and threading model and a description with UTF-8 bytes
    // and an '='; all of these must survive formatting and parsing.
    const std::vector<ClassRecord> records = {Record(kFirst, "Example.One"),
                                              {kSecond, "", "/x/y.so", "", "Caf\xc3\xa9 = menu"}};
    const std::vector<ClassRecord> read = ParseClassFile(FormatClassFile(records));
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].clsid, records[i].clsid);
        EXPECT_EQ(read[i].progId, records[i].progId);
        EXPECT_EQ(read[i].server, records[i].server);
        EXPECT_EQ(read[i].threadingModel, records[i].threadingModel);
        EXPECT_EQ(read[i].description, records[i].description);
    }
}

}  // namespace
}  // namespace corvex::standin::test
