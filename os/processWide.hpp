// What every module loaded into this process can reach alike, whichever C runtime it was linked with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qor::os {

// Zeroed pages from the system, owned by no module, so that they outlive the one that took them. Null on a failure.
void* takePages(std::size_t bytes);
void returnPages(void* pages, std::size_t bytes);

// A number that the process keeps under `name` for all its modules. Child processes see only the text of the number
// that their parent left, never its meaning, so the caller tells its own from an inherited one.
std::optional<uint64_t> processNumber(const char* name);
void setProcessNumber(const char* name, uint64_t number);

uint64_t processId();

}  // namespace qor::os
