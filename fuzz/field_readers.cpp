// Every field reader on arbitrary bytes, in an order the input chooses: each
// must stay inside the jar (ASan), take nothing when the field is not whole,
// and take exactly the bytes that the matching writer makes of the value.
#include <cstdint>
#include <cstdlib>

#include "foundation/jar.h"

using namespace corvex;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Takes one field of the kind `kind` names and writes the value again.
TJar TakeAndRewrite(TJar& jar, std::uint8_t kind, bool& exact) {
    TJar again;
    exact = true;
    switch (kind % 6) {
        case 0: JarPutBlock(again, JarTakeBlock(jar)); break;
        case 1: JarPutText(again, JarTakeText(jar)); break;
        case 2: JarPutWideText(again, JarTakeWideText(jar)); break;
        case 3: JarPutInteger(again, JarTakeInteger(jar)); break;
        case 4: JarPutInt64(again, JarTakeInt64(jar)); break;
        default:
            // Any byte but 1 reads as false, so only 0 and 1 come back as they were.
            exact = !jar.empty() && jar[0] <= 1;
            JarPutBoolean(again, JarTakeBoolean(jar));
            break;
    }
    return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte's bits pick the readers (three bits each, repeating).
    const std::uint8_t plan = data[0];
    TJar jar(data + 1, size - 1);
    for (int step = 0; step < 16 && !jar.empty(); ++step) {
        const TJar before = jar;
        bool exact = false;
        const TJar again = TakeAndRewrite(jar, static_cast<std::uint8_t>(plan >> (3 * (step % 3))), exact);
        Check(jar.size() <= before.size());
        const std::size_t taken = before.size() - jar.size();
        // The rest is what followed the field, untouched.
        Check(jar.view() == before.view().substr(taken));
        if (taken == 0) continue;  // not whole: nothing taken
        if (exact) Check(again.view() == before.view().substr(0, taken));
    }
    return 0;
}
