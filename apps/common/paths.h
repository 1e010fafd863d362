// File-system paths from and to the UTF-8 text the program works in, so that
// names outside ASCII survive on Windows too.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace corvex::apps {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The last component of a name a peer sent: everything after the last '/',
// '\' or drive colon, as it is ("", "." and ".." included).
std::u16string_view RawLastComponent(std::u16string_view name);

// False for the components that name no file of their own: "", "." and "..".
bool IsFileComponent(std::u16string_view component);

// The last component, where one that leaves nothing usable ("", ".", "..")
// becomes "download", so a peer can never name the folder itself or its parent.
std::u16string LastNameComponent(std::u16string_view name);

// The name a received file is stored under: the last component, with control
// characters (C0, DEL, C1) replaced by '_', so a name can neither move the
// terminal's cursor when shown nor hide characters in a folder listing.
std::u16string ReceivedFileName(std::u16string_view offered);

}  // namespace corvex::apps
