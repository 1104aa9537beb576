// How the process's memory allocator treats large blocks. The console reads
// cluster replies of up to 8 MiB and builds patches of megabytes, from
// several threads at once; each such block should go back to the system
// when it is freed. Call once, first thing in main.
#pragma once

namespace tarvolin::platform {

// Serves blocks of 4 MiB and more straight from the system and returns them
// on free; smaller ones, such as those every refresh makes again, come from
// the heaps.
void TuneAllocator();

}  // namespace tarvolin::platform
