// The product frame, which relates product coordinates (PCS) to machine coordinates (MCS).
//
// A sample of n coordinates is 4 n values: positions, velocities, accelerations and a fourth block. Its first nLinear
// coordinates are x, y, z, the next three the angles alpha, beta, gamma of rotation.hpp; those that it lacks count as
// 0. Coordinates beyond the angles are the same in both systems.
#pragma once

#include "blocks/MC_COORD/geometry/rotation.hpp"

namespace qor {

// Where the product stands in machine coordinates at frame time 0. It moves on with constant accelerations.
struct ProductFrame {
    Vector3 translation;
    Vector3 angles;  // alpha, beta, gamma, whatever nLinear is
    Vector3 velocity;
    Vector3 angleRates;
    Vector3 acceleration;
    Vector3 angleAccelerations;
};
static_assert(sizeof(ProductFrame) == 18 * sizeof(double));

// Both read 3 n values and write 4 n, the fourth block as zeros; the two samples may be the same array. Under a frame
// that turns about z alone the angles keep their whole turns. Under any other they come in their principal range.
void mcPcsToMcs(int n, int nLinear, double time, const ProductFrame& frame, const double* pcs, double* mcs);
void mcMcsToPcs(int n, int nLinear, double time, const ProductFrame& frame, double* pcs, const double* mcs);

// Gives back what such a conversion has lost: of all the angles that mean the sample's orientation, it takes those
// nearest to the n positions of `previous`.
void takeNearestAngles(int n, int nLinear, const ProductFrame& frame, const double* previous, double* sample);

// Sets the frame's translation and angles so that the n machine positions read as the n product positions.
void placeFrame(int n, int nLinear, const double* mcs, const double* pcs, ProductFrame& frame);

}  // namespace qor
