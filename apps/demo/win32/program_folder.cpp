#include "demo/win32/program_folder.h"

#include <windows.h>

namespace corvex::demo {

std::u16string ProgramFolderWarning(const TDemoFiles& files) {
    const std::filesystem::path folder = files.connect.parent_path();
    wchar_t probe[MAX_PATH] = L"";
    // GetTempFileName makes the file (so it proves writing works); gone again at once.
    if (GetTempFileNameW(folder.c_str(), L"cvx", 0, probe) != 0) {
        DeleteFileW(probe);
        return {};
    }
    return u"The folder " + folder.u16string() +
           u" cannot be written by this user.\r\n\r\nReceived files cannot be stored in its \"Downloads\" folder, "
           u"and the host and port of the connect dialog cannot be kept in its \"settings.ini\". Copy the program "
           u"to a folder of your own to use them.";
}

}  // namespace corvex::demo
