#include "platform/allocator.h"

#include <malloc.h>

namespace tarvolin::platform {

// glibc raises its threshold for mapping a block to the size of every
// mapped block freed, up to 32 MiB. After the first large reply the buffers
// of the next ones come from the per-thread heaps instead, which cannot give
// memory back around the small blocks left between them: a console that met
// a few oversized replies held hundreds of MiB it no longer used, and more
// after each round of them. A fixed threshold keeps large blocks mapped.
void TuneAllocator() { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

}  // namespace tarvolin::platform
