// Heap blocks alive in the whole program (counted by the program's own
// operator new and delete).
#pragma once

namespace corvex::sim {
long long LiveHeapBlocks();
}
