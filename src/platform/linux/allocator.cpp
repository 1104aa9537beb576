#include "platform/allocator.h"

#include <malloc.h>

namespace tarvolin::platform {

// glibc raises its threshold for mapping a block to the size of every
// mapped block freed, up to 32 MiB. After the first large reply the buffers
// of the next ones come from the per-thread heaps instead, which cannot give
// memory back around the small blocks left between them: a console that met
// a few oversized replies held hundreds of MiB it no longer used, and more
// after each round of them. A fixed threshold keeps large blocks mapped.
//
// It sits above the blocks every refresh of a large cluster makes again (a
// summary reply, its node list, a view's markup: one to two MiB each at 1000
// nodes) and below the largest replies (8 MiB). Mapped afresh on every
// refresh, those blocks cost two thousand page faults each time, and at 1000
// nodes the faults were a third of the console's CPU. The trim threshold
// lets a heap keep that much free at its top for the next refresh, instead
// of giving it back after each one.
void TuneAllocator() {
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

}  // namespace tarvolin::platform
