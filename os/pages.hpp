// Memory straight from the system, in whole pages, that can be made read-only.
#pragma once

#include <cstddef>

namespace qor::os {

// Zeroed and writable. Null on a failure.
void* takePages(std::size_t bytes);

// From now on any write into them faults at once.
void sealPages(void* pages, std::size_t bytes);

void returnPages(void* pages, std::size_t bytes);

}  // namespace qor::os
