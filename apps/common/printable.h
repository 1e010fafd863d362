// Text from a peer shown on a terminal as plain text: every control character
// (C0, DEL and the C1 range U+0080..U+009F) becomes visible escape text, so a
// peer's chat line, alert, user name or file name can neither move the cursor,
// clear the screen, set the window title nor start a forged line.
#pragma once
#include <string>
#include <string_view>

namespace corvex::apps {

// UTF-8 in, UTF-8 out: C0 and DEL as "\xNN", C1 as "\u00NN"; everything else,
// including invalid bytes, unchanged.
std::string VisibleControls(std::string_view utf8);

}  // namespace corvex::apps
