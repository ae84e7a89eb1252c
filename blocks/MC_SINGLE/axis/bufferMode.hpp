// How a command joins the ones that are there already, on an axis or in a group.
#pragma once

namespace qor {

enum class BufferMode { Aborting = 1, Buffered, BlendingLow, BlendingHigh, BlendingPrevious, BlendingNext };

constexpr bool isValid(BufferMode mode) {
    return mode >= BufferMode::Aborting && mode <= BufferMode::BlendingNext;
}

}  // namespace qor
