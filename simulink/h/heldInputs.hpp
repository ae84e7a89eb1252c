// A sample that is not finite never reaches the state of a controller, a model or a signal block.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "simulink/h/blkmacrs.hpp"

namespace qor {

// This step's inputs of a block, each of them finite. A sample that is not finite gives way to the last finite sample
// of the same input, as a hold that missed one sample would give it; 0 stands in until the first one has come. Kept
// in the block's work record, so that a block that reads its inputs from here runs on after a NaN or an infinity as
// if that sample had not come.
template <int Inputs>
struct HeldInputs {
    static_assert(Inputs <= 32, "one bit a port");

    std::array<double, Inputs> samples{};
    // In this step, one bit a port: stores of bools could alias the samples, which would then be read back anew.
    std::uint32_t missed = 0;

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
        return (missed >> static_cast<int>(port) & 1U) != 0;
    }
};

// Port by port, unrolled: a loop would leave the samples to be read back from memory in every step.
template <int Inputs>
void takeInputs(SimStruct* S, HeldInputs<Inputs>& held) {
    std::uint32_t missed = 0;
    const auto take = [&](int port) {
        const double sample = input(S, port);
        const bool finite = std::isfinite(sample);
        held.samples[port] = finite ? sample : held.samples[port];
        missed |= static_cast<std::uint32_t>(!finite) << port;
    };
    [&]<int... Port>(std::integer_sequence<int, Port...>) {
        (take(Port), ...);
    }
    (std::make_integer_sequence<int, Inputs>{});
    held.missed = missed;
}

}  // namespace qor
