// The allocator tuning of Windows: nothing to do, as the system heap already
// returns large blocks when they are freed.
#include "platform/allocator.h"

namespace tarvolin::platform {

// The Windows heap returns large blocks to the system on its own.
void TuneAllocator() {}

}  // namespace tarvolin::platform
