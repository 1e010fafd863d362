#include "demo/core/protector.h"

namespace corvex::demo {

std::u16string LoadProtected(TProtector& protector, std::u16string_view stored) {
    if (stored.empty()) return {};
    // A value that is not ours to open (written in the clear, or by another
    // user or key) is taken as it stands, so older files keep working; it is
    // protected at its next save.
    return protector.Unprotect(stored).value_or(std::u16string(stored));
}

}  // namespace corvex::demo
