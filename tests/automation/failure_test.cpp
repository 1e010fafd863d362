// A failure raised inside a member becomes its HRESULT (the COM status it
// carries, E_UNEXPECTED otherwise) and the thread's error information.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "automation/failure.h"
#include "automation/text.h"

namespace corvex::automation {
namespace {

std::u16string TakeDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return u"<none>";
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::u16string text = FromBstr(description);
    SysFreeString(description);
    info->Release();
    return text;
}

// Covers the three ways a member can fail: a ComFailure keeps its own status and message, a
// std::exception gives E_UNEXPECTED with its text, and any other thrown value gives E_UNEXPECTED
// with a fixed text.
TEST(GuardedCall, FailuresBecomeTheirStatusAndTheThreadsErrorInformation) {
    struct Case {
        const char* what;
        std::function<void()> work;
        HRESULT expected;
        std::u16string description;
    } cases[] = {
        {"COM failure", [] { throw ComFailure(E_ACCESSDENIED, "sink said no"); }, E_ACCESSDENIED, u"sink said no"},
        {"other failure", [] { throw std::runtime_error("broken"); }, E_UNEXPECTED, u"broken"},
        {"anything thrown", [] { throw 42; }, E_UNEXPECTED, u"Unexpected failure"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuardedCall(c.work), c.expected) << c.what;
        EXPECT_EQ(TakeDescription(), c.description) << c.what;
    }
    // A body that returns normally gives S_OK and must set no error object.
    EXPECT_EQ(GuardedCall([] {}), S_OK);
    EXPECT_EQ(TakeDescription(), u"<none>") << "success leaves nothing behind";
}

}  // namespace
}  // namespace corvex::automation
