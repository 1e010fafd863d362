// Saves what a window shows as a PNG file, through the system's imaging
// component (WIC); Wine has one too. Thread: a thread in a COM apartment.
// Failure: false, with nothing or a partial file written.
#pragma once
#include <windows.h>

#include <filesystem>

namespace corvex::demo::screenshots {

bool SaveWindowAsPng(HWND window, const std::filesystem::path& file);

}  // namespace corvex::demo::screenshots
