// Spare payload buffers: a pipe that moves large packets reuses the memory of
// the last finished one instead of allocating, and faulting in, fresh memory
// for every packet on both ends.
#include "engine/limits.h"
#include "engine/pipe.h"

namespace corvex {

void CPipe::KeepSpareJar(TJar& spare, TJar& used) {
    if (used.capacity() > kMaxSpareJarBytes || used.capacity() <= spare.capacity()) return;
    used.clear();
    spare = std::move(used);
}

}  // namespace corvex
