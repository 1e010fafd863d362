// Text that came from a peer (chat lines, alerts, user names, file names), as
// the window shows it: plain text with every control character made visible,
// so a peer can neither forge lines nor hide characters.
//
// Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>

namespace corvex::demo {

std::u16string VisiblePeerText(std::u16string_view text);

// The current local time in the system's time format.
std::u16string TimeText();

}  // namespace corvex::demo
