// The group's three samples in any coordinate system, and the way from each system to the axes.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "blocks/MC_COORD/group/groupRecord.hpp"

namespace qor {

int callTransform(const AxesGroupRecord& group, KinRequest request, const double* in, double* out);

// Sample k of the whole motion.
Sample sampleIn(const AxesGroupRecord& group, CoordSystem system, int k);

// A sample in MCS or PCS, in MCS. Its angles lie nearest to those of sample k.
Sample inMachineCoordinates(const AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k,
                            double frameTime);

// Where no transform stands between the coordinates and the axes, the way that each axis goes per unit of the way that
// `now` goes in `system`: its own direction in ACS and MCS, and that direction turned through the product frame in PCS,
// so that what the axes bear along it is judged on the axes that move; the frame is taken as it stands in sample 0.
// Empty behind a transform, or at rest.
std::optional<Coords> axesWayOf(const AxesGroupRecord& group, const Sample& now, CoordSystem system);

// Makes `sample` the group's sample k, in the axes and in mcsSetpoints. Nothing is written after an error.
int writeSample(AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k);

// Whether the transform carries sample k of the whole motion to the axes, with its velocity and acceleration. Where it
// is singular the first step away in machine coordinates would already throw an axis, so no such motion starts there.
int checkMachinePose(const AxesGroupRecord& group, int k);

// How far the time of a plan of lines or arcs in MCS or PCS, from sample k, would have to stretch so that every joint
// keeps its velocity and its acceleration under the transform, and under a jerk-limited plan its `MaxJerk` too: 1 or
// less where it fits as it is. It walks the plan's samples, at most kMostSamplesWalked of them and only until the
// stretch passes `mostWanted`, and leads the transform's memory of where its joints were sent back to the plan's start.
// Returns the transform's code for the first sample that it fails, which no stretch mends, and kErrNotReachable where
// an angle axis without a transform would step where its rates do not carry it.
int jointStretchOf(const AxesGroupRecord& group, const PathPlan& plan, CoordSystem system, int k, double mostWanted,
                   double& stretch);

// One of the plans that run one after another from the same sample: a line or an arc, or the corner between two lines.
struct WalkedLeg {
    const PathPlan* path = nullptr;
    const CornerSegment* corner = nullptr;  // in place of a line or an arc
    double begins = 0;                      // the plan time at which it takes over from the leg before
    const SplinePlan* spline = nullptr;     // in place of a line or an arc
};

// The other channel's motion, which the axes take the sum of with the walked legs: from plan time `since` at sample k,
// less `base`, or `still` where no plan of it runs.
struct WalkedBeside {
    const GroupPlan* plan = nullptr;  // a line, an arc or a corner
    double since = 0;
    Coords base{};
    Sample still;  // its positions alone count
    // Where given, the walked legs and this motion run on it together, from its time 0 at sample k: the walk ends
    // where it does.
    const SharedClock* clock = nullptr;
};

constexpr int kStretchBins = 128;

// Where along the walk the joints need the stretch: the time of the walked plan cut into even bins, each holding the
// largest stretch that a sample in it needs alone. The samples after the plan's end, where its corner and its follower
// run or the other channel's motion goes on alone, count apart: no pace of the plan's own way brings them down.
struct StretchOverTime {
    double duration = 0;  // of the plan that the bins divide
    std::array<double, kStretchBins> bins{};
    double beyond = 0;
};

// The same for legs that run one after another, as a line that ends at speed, its corner and its follower do, and
// beside the other channel's motion where there is one. `over`, where given, learns where the stretch is needed.
int jointStretchOf(const AxesGroupRecord& group, std::span<const WalkedLeg> legs, CoordSystem system, int k,
                   double mostWanted, double& stretch, const WalkedBeside* beside = nullptr,
                   StretchOverTime* over = nullptr);

// Whether every sample of `leg`, a plan that keeps its timing, from sample k on passes the check that writeSample makes
// of it before it is sent, beside the other channel's motion where there is one: kOk, or the code with which the first
// one that fails would be refused, or the transform's. At most kMostSamplesWalked of them are looked at. The transform
// is led back to the pose of sample k, which it was asked for last.
int jointsTakeEverySample(const AxesGroupRecord& group, const WalkedLeg& leg, CoordSystem system, int k,
                          const WalkedBeside* beside);

constexpr int kMostSamplesWalked = 1 << 18;

// Whether the joints bear every sample of `leg`, a plan that keeps its timing, from sample k beside the other channel:
// within their limits as the plan is walked, and each sample as it is judged before it is sent.
bool jointsBear(const AxesGroupRecord& group, const WalkedLeg& leg, CoordSystem system, int k,
                const WalkedBeside* beside);

// Sample k stands where the sample before it is. No transform is asked, so none can make the axes jump.
void repeatSample(AxesGroupRecord& group, int k);

// In the axes and in machine coordinates: a transform may not know the machine's velocity.
bool standsStill(const AxesGroupRecord& group, int k);

void shiftSamples(AxesGroupRecord& group);

// All three samples of mcsSetpoints from the axes. A failure stays in historyError.
void readHistoryFromAxes(AxesGroupRecord& group);

// The same for a group that does not own its axes, but only if they have moved: a transform may not give back the
// very coordinates that led there. Returns the code of a reading that has failed now.
int followAxes(AxesGroupRecord& group);

// The main channel goes on from `sample`, which holds for sample k, at its velocity.
void setMainPoint(AxesGroupRecord& group, const Sample& sample, CoordSystem system, int k);

// The main channel stands where it is in sample 0.
void standStill(AxesGroupRecord& group, CoordSystem system);

// Sample k without the superimposed offset, whose system it has to be. A motion in PCS keeps the angles of its plan,
// which may have left their principal range.
Sample mainSampleIn(const AxesGroupRecord& group, CoordSystem system, int k);

}  // namespace qor
