// A value that is not finite, set in a parameter while the model runs, never reaches the state of a controller, a
// model, a signal or a parameter block. It gives way to the last finite value of the same parameter, or element, as a
// sample does on an input (heldInputs.hpp); 0 stands in until the first finite one has come. A block takes its
// parameters into its work record in every step, or at its start and whenever the host has set one
// (mdlProcessParameters), and reads them only from there.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "simulink/h/blkmacrs.hpp"

namespace qor {

inline double heldValue(double given, double held) {
    return std::isfinite(given) ? given : held;
}

// Element by element, as far as both reach.
inline void holdElements(std::span<const double> given, std::span<double> held) {
    const std::size_t count = std::min(given.size(), held.size());
    for (std::size_t index = 0; index < count; ++index)
        held[index] = heldValue(given[index], held[index]);
}

// The value (the first element) of each of the first `Params` parameters; a text parameter among them is passed over.
template <int Params>
struct HeldParams {
    std::array<double, Params> values{};

    template <class Index>
    double operator[](Index which) const {
        return values[static_cast<int>(which)];
    }
};

template <int Params>
void takeParams(SimStruct* S, HeldParams<Params>& held) {
    for (int index = 0; index < Params; ++index) {
        const mxArray* array = paramData(S, index);
        if (mxIsDouble(array) && !mxIsEmpty(array))
            held.values[index] = heldValue(mxGetDoubles(array)[0], held.values[index]);
    }
}

// An array parameter with the shape that it was last given. Its elements, up to `Capacity`, are held one by one.
template <int Capacity>
struct HeldArray {
    int rows = 0;
    int columns = 0;
    std::array<double, Capacity> elements{};

    // Those that it holds.
    std::span<const double> values() const {
        const auto count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
        return std::span(elements).first(std::min(count, elements.size()));
    }
};

template <int Capacity, class Index>
void takeArray(SimStruct* S, Index index, HeldArray<Capacity>& held) {
    held.rows = paramRows(S, index);
    held.columns = paramColumns(S, index);
    holdElements(paramArray(S, index), held.elements);
}

}  // namespace qor
