/*
 * Keeps the emptied `used` buffer as the spare only when it is bigger than the current spare and
 * within kMaxSpareJarBytes.
 */
#include "engine/spare_jar.h"

#include <utility>

#include "engine/limits.h"

namespace corvex {

void KeepSpareJar(TJar& spare, TJar& used) {
    if (used.capacity() > kMaxSpareJarBytes || used.capacity() <= spare.capacity()) return;
    used.clear();
    spare = std::move(used);
}

}  // namespace corvex
