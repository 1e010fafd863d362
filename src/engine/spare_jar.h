// Spare payload buffers: a pipe that moves large packets reuses the memory of
// the last finished one instead of allocating, and faulting in, fresh memory
// for every packet on both ends. Pure function; any thread.
#pragma once
#include "foundation/jar.h"

namespace corvex {

// Keeps `used`'s memory (emptied) in `spare` when it is more than the spare
// holds and within kMaxSpareJarBytes; otherwise leaves both as they are.
void KeepSpareJar(TJar& spare, TJar& used);

}  // namespace corvex
