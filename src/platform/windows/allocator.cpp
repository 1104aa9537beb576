#include "platform/allocator.h"

namespace tarvolin::platform {

// The Windows heap returns large blocks to the system on its own.
void TuneAllocator() {}

}  // namespace tarvolin::platform
