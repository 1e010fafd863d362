/*
 * Reports a failure message to COM callers: it creates error information with the ProgID as
 * source, ISocketLibrary as the interface and the message as description, and installs it for the
 * calling thread.
 */
#include "automation/failure.h"

#include "corvex/socket_library.h"
#include "platform/text.h"

namespace corvex::automation {

void SetFailureInfo(const char* message) noexcept {
    try {
        ICreateErrorInfo* create = nullptr;
        // Without an error object nothing is set and the caller keeps only the HRESULT.
        if (FAILED(CreateErrorInfo(&create))) return;
        std::u16string description = platform::Utf8ToWide(message);
        std::u16string source = u"qvSocketLibrary.SocketLibrary";
        create->SetGUID(IID_ISocketLibrary);
        create->SetSource(reinterpret_cast<LPOLESTR>(source.data()));
        create->SetDescription(reinterpret_cast<LPOLESTR>(description.data()));
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            // SetErrorInfo keeps its own reference, so this one is released at once.
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    } catch (...) {
        // Out of memory while reporting: the HRESULT still tells the failure.
    }
}

}  // namespace corvex::automation
