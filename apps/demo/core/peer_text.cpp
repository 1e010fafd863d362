/*
 * Converts peer text to UTF-8, makes its control characters visible, and returns it as UTF-16;
 * TimeText converts the local time.
 */
#include "demo/core/peer_text.h"

#include "common/printable.h"
#include "platform/text.h"

namespace corvex::demo {

std::u16string VisiblePeerText(std::u16string_view text) {
    return platform::Utf8ToWide(apps::VisibleControls(platform::WideToUtf8(text)));
}

std::u16string TimeText() { return platform::Utf8ToWide(platform::LocalTimeText()); }

}  // namespace corvex::demo
