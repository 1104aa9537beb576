// Numbers with a fixed number of decimals, exactly as printf's "%.*f" writes
// them in the C locale (the exact binary value rounded, halves to even), at a
// fraction of its cost: views and drawings format several numbers per node on
// every refresh. The same digits on every system, whatever its C library.
#pragma once

#include <string>

namespace tarvolin {

// `decimals` from 0 to 20 (others are taken as the nearest).
void AppendFixed(std::string& out, double x, int decimals);
std::string FixedText(double x, int decimals);

}  // namespace tarvolin
