// References: signals through which a block reaches the parameters and the record of an axis, a group or a cam table.
#pragma once

#include "simulink/h/address.hpp"
#include "simulink/h/blkmacrs.hpp"

namespace qor {

// The declared sizes by which a kind of block is known.
struct BlockSignature {
    int reals;
    int params;
    int inputs;
    int outputs;
};

template <class Record>
constexpr BlockSignature signatureOf(int params, int inputs, int outputs) {
    return {workRecord<Record>().reals, params, inputs, outputs};
}

inline double referenceTo(SimStruct* S) {
    return signalOfAddress(S);
}

// Null for 0, for an ordinary number and for a block of another kind.
inline SimStruct* referencedBlock(double signal, const BlockSignature& kind) {
    auto* block = addressInSignal<SimStruct>(signal);
    const bool matches = block && ssGetNumRWork(block) == kind.reals && ssGetNumSFcnParams(block) == kind.params &&
                         ssGetNumInputPorts(block) == kind.inputs && ssGetNumOutputPorts(block) == kind.outputs;
    return matches ? block : nullptr;
}

}  // namespace qor
