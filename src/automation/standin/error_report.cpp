/*
 * Builds a fresh error object through CreateErrorInfo, fills its source and UTF-16 description,
 * and installs its IErrorInfo face as the thread's current error information through SetErrorInfo.
 */
#include "automation/standin/error_report.h"

#include <new>
#include <string>

#include "corvex/com.h"
#include "platform/text.h"

namespace corvex::standin {

void ReportError(std::string_view description) {
    SetErrorInfo(0, nullptr);
    ICreateErrorInfo* create = nullptr;
    // Dropped first so that no earlier message outlives any of the early returns below.
    if (FAILED(CreateErrorInfo(&create))) return;
    try {
        std::u16string text = platform::Utf8ToWide(description);
        create->SetSource(const_cast<LPOLESTR>(u"corvex"));
        create->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
    } catch (const std::bad_alloc&) {
    }
    create->Release();
}

}  // namespace corvex::standin
