// Two lines joined without a stop: the first ends at a blend point, and a curve leads from there onto the second.
#pragma once

#include <optional>

#include "blocks/MC_COORD/planning/circle.hpp"

namespace qor {

struct BlendPoint {
    Coords point;
    double velocity;  // the blend velocity, or less where the corner would not keep the lines' acceleration at it
};

// Where the line hands over to its follower, and at what speed: short of its target, or on it if the follower goes
// straight on. The corner keeps the lines' acceleration and jerk, and the limits of the axes where they are known.
// Nothing if the two do not blend, or if the blend could not be driven.
std::optional<BlendPoint> mcComputeBlendPoint(const GroupSettings& settings, const Sample& start,
                                              const GroupCommand& line, const GroupCommand& follower,
                                              const ArcAxes& axes);

// From the last sample of `line` onto the follower, as far behind the corner point as that sample lies before it.
// kNothingToDo if there is no corner to go round.
int mcComputeCorner(const GroupSettings& settings, const Sample& start, const GroupCommand& line,
                    const GroupCommand& follower, GroupPlan& plan);

// Past the end, which gives kPlanEnded, the motion goes on at its end velocity.
int mcRealizeCorner(double time, const CornerSegment& corner, Sample& out);

}  // namespace qor
