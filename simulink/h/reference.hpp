// References: signals through which a block reaches the parameters and the record of an axis, a group or a cam table.
// A block of a kind that others reference names that kind in its BlockType; the skeleton publishes the block at every
// start and withdraws it when the block terminates.
#pragma once

#include "simulink/h/address.hpp"
#include "simulink/h/blkmacrs.hpp"

namespace qor {

inline double referenceTo(SimStruct* S) {
    return signalOfAddress(S);
}

// Null for 0, for an ordinary number, for a block of another kind and for one that has ended.
inline SimStruct* referencedBlock(double signal, ReferenceKind kind) {
    return publishedAddress<SimStruct>(signal, kind);
}

}  // namespace qor
