// A sample that is not finite never reaches the state of a controller, a model or a signal block.
#pragma once

#include <array>
#include <cmath>

#include "simulink/h/blkmacrs.hpp"

namespace qor {

// This step's inputs of a block, each of them finite. A sample that is not finite gives way to the last finite sample
// of the same input, as a hold that missed one sample would give it; 0 stands in until the first one has come. Kept
// in the block's work record, so that a block that reads its inputs from here runs on after a NaN or an infinity as
// if that sample had not come.
template <int Inputs>
struct HeldInputs {
    std::array<double, Inputs> samples{};
    std::array<bool, Inputs> missed{};  // in this step

    template <class Index>
    double operator[](Index port) const {
        return samples[static_cast<int>(port)];
    }

    // NaN never counts as set here: it has given way to the last finite sample.
    template <class Index>
    bool isSet(Index port) const {
        return (*this)[port] != 0;
    }

    template <class Index>
    bool wasMissed(Index port) const {
        return missed[static_cast<int>(port)];
    }
};

template <int Inputs>
void takeInputs(SimStruct* S, HeldInputs<Inputs>& held) {
    for (int port = 0; port < Inputs; ++port) {
        const double sample = input(S, port);
        held.missed[port] = !std::isfinite(sample);
        if (!held.missed[port])
            held.samples[port] = sample;
    }
}

}  // namespace qor
