// The interface of the library that holds the process's one table of published references. Every module of a build
// loads the same library and calls it through these names; nothing else of it is visible.
#pragma once

#include <cstdint>

#include "simulink/h/published.hpp"

#if defined(_WIN32)
#define QOR_TABLE_EXPORT __declspec(dllexport)
#else
#define QOR_TABLE_EXPORT __attribute__((visibility("default")))
#endif

namespace qor::published {

// A new layout of Keys, or a new meaning of these calls, takes a new number, in the library's file name too
// (QOR_TABLE_FILE, set in CMakeLists.txt beside this file): modules of different layouts then never meet in one table.
constexpr uint64_t kTableLayout = 0x35'46'45'52'2d'52'4f'51;  // "QOR-REF5"

}  // namespace qor::published

extern "C" {
QOR_TABLE_EXPORT uint64_t qorPublishedLayout();
QOR_TABLE_EXPORT const qor::published::Keys* qorPublishedKeys();
// False if the system has no memory; then the reference is refused like any other number.
QOR_TABLE_EXPORT bool qorPublish(uint64_t address, uint64_t kind, uint64_t owner, qor::LetGo letGo);
QOR_TABLE_EXPORT void qorWithdrawPublished(uint64_t owner);
// Every reference that is published with a LetGo hears of the block that ends.
QOR_TABLE_EXPORT void qorLetGoEverywhere(const void* ending);
}
