// The call through which an axes group converts between machine coordinates (MCS) and axis values (ACS).
#pragma once

#include <algorithm>

#include "blocks/MC_COORD/geometry/rotation.hpp"
#include "simulink/h/errors.hpp"

namespace qor {

// Machine to axes, or axes to machine: of positions, also of velocities, or also of accelerations.
enum KinRequest : int {
    MCC_KIN_M2A_POS = 4,
    MCC_KIN_M2A_VEL = 5,
    MCC_KIN_M2A_ACC = 6,
    MCC_KIN_A2M_POS = 8,
    MCC_KIN_A2M_VEL = 9,
    MCC_KIN_A2M_ACC = 10,
};

// in and out are distinct arrays of blocks of nCoords or nAxes values: positions, velocities, accelerations. With the
// accelerations a fourth block is written too: the axes' forces or torques where the model has them, else zeros.
// kinBlock is the transform's own block, which the group only hands back. Returns 0 or an error code.
using KinTransformFn = int (*)(void* kinBlock, KinRequest request, int nCoords, int nAxes, const double* in,
                               double* out);

constexpr bool isMachineToAxes(KinRequest request) {
    return request >= MCC_KIN_M2A_POS && request <= MCC_KIN_M2A_ACC;
}

constexpr bool isAxesToMachine(KinRequest request) {
    return request >= MCC_KIN_A2M_POS && request <= MCC_KIN_A2M_ACC;
}

// Of one of the six requests.
constexpr Order orderOf(KinRequest request) {
    return static_cast<Order>(request - (isMachineToAxes(request) ? MCC_KIN_M2A_POS : MCC_KIN_A2M_POS));
}

// The transform of a group that has no other. Every module has a copy of its own, so its address tells nothing in
// another module than the one that took it.
inline int mcKinIdentity(void* /*kinBlock*/, KinRequest request, int nCoords, int nAxes, const double* in,
                         double* out) {
    if (nCoords != nAxes)
        return kErrInvalidParameter;
    if (!isMachineToAxes(request) && !isAxesToMachine(request))
        return kErrInternal;
    const Order order = orderOf(request);
    double* behind = std::copy_n(in, (static_cast<int>(order) + 1) * nCoords, out);
    if (order == Order::Acceleration)
        std::fill_n(behind, nCoords, 0.0);
    return kOk;
}

}  // namespace qor
