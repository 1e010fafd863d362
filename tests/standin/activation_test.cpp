#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "automation/standin/class_registry.h"
#include "data_home.h"
#include "error_text.h"
#include "servers/test_server.h"

namespace corvex::standin::test {
namespace {

// The recorded ProgID in its registered spelling; one test looks it up in another case and expects
// the same class.
constexpr const char16_t* kProgId = u"Standin.TestObject";

// Public: the case tables' lambdas arrange through it.
class Activation : public ::testing::Test {
public:
    // ASSERT_EQ inside this helper returns only from the helper, so a failed registration still
    // lets the calling test run on and fail at its own checks.
    void Register(const std::string& server = STANDIN_TEST_SERVER) {
        ASSERT_EQ(RegisterClass({CLSID_StandinTestObject, "Standin.TestObject", server, "Apartment", "test object"}),
                  S_OK);
    }
    // Writes the class file directly, past RegisterClass, so a case can hold an entry
    // RegisterClass would not write; mode 0600 keeps the permission checks satisfied so only the
    // content is under test.
    void WriteByHand(const std::string& text) {
        std::filesystem::create_directories(home.folder());
        std::ofstream(home.file(), std::ios::binary | std::ios::trunc) << text;
        chmod(home.file().c_str(), 0600);
    }
    HRESULT Create(IStandinAnswer** object, DWORD context = CLSCTX_INPROC_SERVER) {
        return CoCreateInstance(CLSID_StandinTestObject, nullptr, context, IID_IStandinAnswer,
                                reinterpret_cast<void**>(object));
    }

    TemporaryDataHome home;
};

// RTLD_NOLOAD returns a handle only if the server is already loaded, so this reports -1 both when
// no activation has loaded it and when the count symbol is missing.
LONG LiveServerObjects() {
    void* library = dlopen(STANDIN_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return -1;
    auto count = reinterpret_cast<StandinLiveCountFunction>(dlsym(library, "StandinLiveCount"));
    dlclose(library);  // only drops the count this lookup took
    return count != nullptr ? count() : -1;
}

// A count of 1 right after creation means only the object lives: the factory used to make it has
// already been released.
TEST_F(Activation, CreatesTheRecordedServersObjectAndReleasesItsFactory) {
    Register();
    IStandinAnswer* object = nullptr;
    ASSERT_EQ(Create(&object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Answer(), kStandinAnswer);
    EXPECT_EQ(LiveServerObjects(), 1) << "the class factory was released";
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(LiveServerObjects(), 0);
}

TEST_F(Activation, AProgIdLeadsToTheSameClass) {
    Register();
    CLSID byProgId{}, byString{};
    ASSERT_EQ(CLSIDFromProgID(u"standin.TESTOBJECT", &byProgId), S_OK);
    EXPECT_EQ(byProgId, CLSID_StandinTestObject);
    ASSERT_EQ(CLSIDFromString(kProgId, &byString), S_OK);
    EXPECT_EQ(byString, CLSID_StandinTestObject);
    // An unknown ProgID fails with CO_E_CLASSSTRING and leaves an error description that names it.
    EXPECT_EQ(CLSIDFromProgID(u"Standin.Unknown", &byProgId), CO_E_CLASSSTRING);
    EXPECT_NE(TakeErrorDescription().find("Standin.Unknown"), std::string::npos);
}

TEST_F(Activation, ClassObjectIsTheServersFactory) {
    Register();
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_StandinTestObject, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    IStandinAnswer* object = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IStandinAnswer, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object->Answer(), kStandinAnswer);
    object->Release();
    factory->Release();
}

// Each case starts from an empty data home, arranges it, then expects the HRESULT, a null output
// pointer and a description containing the reason text.
TEST_F(Activation, FailuresGiveWindowsCodesAndSayWhy) {
    const struct {
        const char* name;
        std::function<void(Activation&)> arrange;
        DWORD context;
        HRESULT expected;
        const char* reason;
    } cases[] = {
        {"class not recorded", [](Activation&) {}, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, "is not recorded"},
        {"no in-process context", [](Activation& a) { a.Register(); }, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG,
         "in-process"},
        {"library missing", [](Activation& a) { a.Register("/nonexistent/libstandin-none.so"); },
         CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND, "/nonexistent/libstandin-none.so"},
        {"no entry point", [](Activation& a) { a.Register(STANDIN_NO_ENTRY_LIBRARY); }, CLSCTX_INPROC_SERVER,
         CO_E_ERRORINDLL, "DllGetClassObject"},
        {"relative server written by hand",
         [](Activation& a) {
             // Names the server by file name only, without a folder, which must be refused as not
             // absolute even though the library exists.
             a.WriteByHand("[{5A3C1E77-2B4D-4F61-9E08-71C23D44A510}]\nServer=" +
                           std::filesystem::path(STANDIN_TEST_SERVER).filename().string() + "\n");
         },
         CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG, "not absolute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.folder());
        c.arrange(*this);
        // Preset to a non-null value so the check below proves Create writes null on failure
        // rather than leaving the pointer as it was.
        IStandinAnswer* object = reinterpret_cast<IStandinAnswer*>(this);
        EXPECT_EQ(Create(&object, c.context), c.expected);
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(TakeErrorDescription().find(c.reason), std::string::npos);
    }
    // A null output pointer is refused with E_POINTER before any lookup.
    EXPECT_EQ(CoCreateInstance(CLSID_StandinTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_POINTER);
}

// Anyone who can change the class file chooses the code a host loads.
TEST_F(Activation, AClassFileOthersCouldChangeIsNotUsed) {
    const struct {
        const char* name;
        std::function<void(Activation&)> spoil;
        const char* reason;
    } cases[] = {
        {"file writable by group", [](Activation& a) { chmod(a.home.file().c_str(), 0620); }, "writable by group"},
        {"file writable by others", [](Activation& a) { chmod(a.home.file().c_str(), 0602); }, "writable by group"},
        {"folder writable by group", [](Activation& a) { chmod(a.home.folder().c_str(), 0770); }, "writable by group"},
        {"folder writable by others", [](Activation& a) { chmod(a.home.folder().c_str(), 0703); },
         "writable by group"},
        {"file is a symbolic link",
         [](Activation& a) {
             std::filesystem::rename(a.home.file(), a.home.folder() + "/real.ini");
             std::filesystem::create_symlink("real.ini", a.home.file());
         },
         "symbolic link"},
        {"file is not a regular file",
         [](Activation& a) {
             std::filesystem::remove(a.home.file());
             mkfifo(a.home.file().c_str(), 0600);
         },
         "not a regular file"},
        {"file over 1 MiB",
         [](Activation& a) {
             // Appends past the registered entry so the entry itself stays readable and only the
             // file size, now over kMaxClassFileBytes, can cause the refusal.
             std::ofstream(a.home.file(), std::ios::app) << "\n;" << std::string(kMaxClassFileBytes, 'x') << "\n";
         },
         "larger than 1 MiB"},
    };
    // Registers a valid class first, then spoils the file or folder, so the refusal can only come
    // from the spoiling step; the ProgID lookup must refuse the same file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.folder());
        Register();
        c.spoil(*this);
        IStandinAnswer* object = nullptr;
        EXPECT_EQ(Create(&object), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(TakeErrorDescription().find(c.reason), std::string::npos);
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), CO_E_CLASSSTRING);
        // Clears the description left by the ProgID lookup so the next case's search sees only its
        // own text.
        TakeErrorDescription();
    }
}

TEST_F(Activation, AClassFileOrFolderOfAnotherUserIsNotUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        std::filesystem::remove_all(home.folder());
        Register();
        // Hands the file or the folder to a different user id while leaving its group unchanged
        // (gid -1), which needs root.
        ASSERT_EQ(chown((folder ? home.folder() : home.file()).c_str(), 54321, static_cast<gid_t>(-1)), 0);
        IStandinAnswer* object = nullptr;
        EXPECT_EQ(Create(&object), REGDB_E_CLASSNOTREG);
        EXPECT_NE(TakeErrorDescription().find("not owned by the current user"), std::string::npos);
    }
}

}  // namespace
}  // namespace corvex::standin::test
