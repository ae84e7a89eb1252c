// Arrays that travel between blocks as the address of their first element. This header knows no host.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "simulink/h/address.hpp"
#include "simulink/h/numeric.hpp"

namespace qor {

// Lies in its block's work record. Element (r, c) is data[r + c * rows]; a vector has one row.
template <int Capacity>
struct ArrayRecord {
    double capacity = Capacity;
    double count = 0;
    double rows = 1;
    std::array<double, Capacity> data = {};
};

template <int Capacity>
double arraySignal(const ArrayRecord<Capacity>& array) {
    return signalOfAddress(array.data.data());
}

// An array is read through its signal only once its block, `owner`, has published it at start. Returns the signal.
template <int Capacity>
double publishArray(const ArrayRecord<Capacity>& array, const void* owner) {
    publish(array.data.data(), ReferenceKind::Array, owner);
    return arraySignal(array);
}

struct ArrayView {
    std::span<const double> values;
    int rows = 0;
};

// Nothing for 0, for an ordinary number, for an array that is not published and for one with no sound header.
inline std::optional<ArrayView> readArraySignal(double signal) {
    const auto* data = publishedAddress<const double>(signal, ReferenceKind::Array);
    if (!data)
        return std::nullopt;
    const double capacity = data[-3];
    const double count = data[-2];
    const double rows = data[-1];
    if (!(capacity >= 1 && count >= 0 && count <= capacity))
        return std::nullopt;
    return ArrayView{{data, static_cast<size_t>(toInt(count))}, toInt(rows)};
}

}  // namespace qor
